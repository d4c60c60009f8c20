// The window's widgets: the header, the QR tiles, the install card with its
// fields and buttons, the notice card and the bottom card with its panels.
#include "app/style/window_geometry.h"
#include "app/widgets/box_frame.h"
#include "app/widgets/fitted_wrap.h"
#include "app/widgets/qr_placeholder.h"
#include "app/widgets/scroll_page.h"
#include "app/widgets/text_wrap.h"
#include "app/window/installer_app.h"
#include "app/window/window_texts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace twk::app {

namespace {

// The font is only referenced, so it must outlive the look. The looks here are written inside the
// make_label call that reads them, and the label takes its own copy of the font.
struct LabelLook {
    const QFont& font;
    QColor foreground;
    QColor background;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;  // anchored west
    int wrap = 0;  // pixels; 0 keeps the text on one line
    QMargins inner = {};
};

// Gives a label that belongs to the parent but has no place yet; the caller adds it to a layout.
// The text is shown literally, so angle brackets in it are not read as markup.
QLabel* make_label(QWidget& parent, const char* name, const QString& text, const LabelLook& look) {
    auto* label = new QLabel(&parent);
    label->setObjectName(QLatin1StringView(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(look.font);
    // Broken once, now: the lines never change with the label's width.
    label->setText(wrap_text(text, look.font, look.wrap));
    label->setAlignment(look.alignment);
    // Padding between the label's edge and its text, filled with the background colour; the
    // version badge gets its shape from it.
    label->setContentsMargins(look.inner);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, look.background);
    palette.setColor(QPalette::WindowText, look.foreground);
    label->setPalette(palette);
    // Without this the label would stay transparent and the Window colour set above would not be
    // painted.
    label->setAutoFillBackground(true);
    return label;
}

// The container must already have its grid, so make_grid has to run on it before any builder that
// places children through this function. With no layout, or one of another kind, the cast gives
// null and there is nothing to refer to.
QGridLayout& grid_of(QWidget& container) {
    return *qobject_cast<QGridLayout*>(layout_host(container).layout());
}

// A bordered box inside a card takes the width its place gives it, never its
// contents' width: contents that do not fit are cut off inside its border.
void take_width_from_place(QWidget& box) {
    // With the Ignored policy the layout disregards the width the contents ask for. The vertical
    // policy is carried over, so the height still follows the contents.
    box.setSizePolicy(QSizePolicy::Ignored, box.sizePolicy().verticalPolicy());
}

// The search goes through all descendants by object name and must find one: the widget has to be
// built and named before this is called.
const QWidget& named_child(const QWidget& parent, const char* name) {
    return *parent.findChild<const QWidget*>(QLatin1StringView(name));
}

// Cards in the column grid take their width from the grid alone, never from
// their contents, so the columns keep their shares; what does not fit is cut
// off at the card's edge.
void take_width_from_grid(QWidget& card, QSizePolicy::Policy vertical) {
    // The caller picks the vertical policy: Fixed holds the three column cards at the height of
    // their contents, Ignored lets the bottom card shrink.
    card.setSizePolicy(QSizePolicy::Ignored, vertical);
}

// A frame inside a card keeps the size its contents need even where the card
// is smaller: the card then cuts it off instead of squeezing its texts.
template <typename Layout>
Layout* keep_natural_size(Layout* layout) {
    // The layout raises its widget's minimum size to its own minimum, so the surrounding layout
    // cannot press the frame below that.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    return layout;
}

// What the page under the header needs: every card whole, the bottom card's
// panels included. A window lower than that scrolls over the whole page; a
// window large enough shows the page exactly as it would without the area.
// The width is that of the smallest window.
ScrollPage::Needs scroll_needs(const QWidget& content) {
    // The columns stand side by side, so only the tallest counts: heights of 500, 620 and 480 give
    // 620. With a bottom card of 200 the page needs 12 + 620 + 10 + 200 + 14 = 856 pixels.
    int columns = 0;
    for (const char* name :
         {widget_names::qr_sidebar, widget_names::install_card, widget_names::notice_card}) {
        columns = std::max(columns, named_child(content, name).sizeHint().height());
    }
    const int bottom = named_child(content, widget_names::bottom_info_card).sizeHint().height();
    // 12 above the columns, 10 between them and the bottom card, 14 below it.
    const int width = MIN_WINDOW_WIDTH - 2 * 14;
    // These numbers repeat margins set elsewhere: 12 and 14 from the page's stack in build_ui, 10
    // from the bottom card's top margin, and 14 on either side from the outer grid. A change there
    // has to be made here too, or the page scrolls too early or too late.
    const QSize whole(width, 12 + columns + 10 + bottom + 14);
    return {whole, whole};
}

}  // namespace

// The border colour makes this a card; the builders leave that colour out for the plain boxes
// inside, which then blend into it. The caller names the card, gives it a layout and places it.
BoxFrame* InstallerApp::make_card(QWidget& parent) {
    return new BoxFrame(&parent, colors_.color(ColorRole::card), colors_.color(ColorRole::border));
}

// Builds from the outside in: the root's layout, the outer frame with header and scroll area, the
// page, the content grid, then the four cards. Each grid is made before the builder that fills it,
// because the builders fetch it from their parent. It is meant to run once, since a widget accepts
// only one layout.
void InstallerApp::build_ui() {
    auto* root_layout = new QVBoxLayout(&root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    // The window keeps the size it was given, whatever its contents ask for.
    root_layout->setSizeConstraint(QLayout::SetNoConstraint);

    auto* outer = new QFrame(&root);
    outer->setObjectName(QLatin1StringView(widget_names::outer_frame));
    apply_named_style(*outer, NamedStyle::app_frame, fonts_, colors_);
    // The frame takes whatever the root gives it, so the contents' size hints cannot push against
    // the window's size.
    outer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    root_layout->addWidget(outer);
    // The bottom margin of 14 lies on the scrolling page, so it scrolls along.
    QGridLayout* outer_grid = make_grid(*outer, {14, 14, 14, 0});
    // The header card never gives up height.
    outer_grid->setSizeConstraint(QLayout::SetMinimumSize);
    outer_grid->setColumnStretch(0, 1);
    // Row 0 holds the header and row 1 the scroll area, which gets all the height the header
    // leaves.
    outer_grid->setRowStretch(1, 1);

    build_header(*outer);

    // The area under the header scrolls when the window cannot show every
    // card; otherwise its page fills it exactly and nothing shows of it.
    auto* page = new ScrollPage(nullptr);
    page->setObjectName(QLatin1StringView(widget_names::scroll_page));
    apply_named_style(*page, NamedStyle::app_frame, fonts_, colors_);
    // The page was made without a parent and is handed to the area here.
    auto* area = new ScrollingArea(outer, page);
    area->setObjectName(QLatin1StringView(widget_names::scroll_area));
    scroll_area_ = area;
    outer_grid->addWidget(area, 1, 0);
    QVBoxLayout* page_stack = make_stack(*page, {0, 12, 0, 14});
    // The page's needs come from ScrollPage::Needs alone.
    page_stack->setSizeConstraint(QLayout::SetNoConstraint);

    auto* content = new QFrame(page);
    content->setObjectName(QLatin1StringView(widget_names::content_frame));
    apply_named_style(*content, NamedStyle::app_frame, fonts_, colors_);
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    place_in_stack(*page_stack, *content, BandPlacement::fill);
    QGridLayout* content_grid = make_grid(*content, {});
    content_grid->setSizeConstraint(QLayout::SetMinimumSize);
    // Shares of 3, 6 and 3 make a quarter, a half and a quarter: 1200 pixels split into 300, 600
    // and 300. This holds because the cards ignore their own width.
    content_grid->setColumnStretch(0, 3);
    content_grid->setColumnStretch(1, 6);
    content_grid->setColumnStretch(2, 3);
    // Height beyond what the columns need goes to the bottom card in row 1.
    content_grid->setRowStretch(1, 1);

    // The install card is the only one of these with fields and buttons. All four must exist
    // before scroll_needs runs, as it looks them up by name.
    build_qr_sidebar(*content);
    build_install_card(*content);
    build_notice_card(*content);
    build_bottom_info_card(*content);
    // The needs are measured anew at each call, so a card that grew because its text was wrapped
    // again is counted at its new height. The captured frame is a child of the page and lives as
    // long as it does.
    page->set_needs([content] { return scroll_needs(*content); });

    // Something must hold the focus, or the toolkit hands it to the first
    // entry when the window opens; the root takes no part in the Tab order.
    root.setFocus();

    // Closing and dropping files are the window's own business.
    root.setAcceptDrops(true);
    root.installEventFilter(this);
}

// The card carries the border, and the band inside it the padding of 24 by 18. The band's first
// column stretches, which keeps the title on the left and pushes the version badge to the right
// edge.
void InstallerApp::build_header(QWidget& parent) {
    BoxFrame* card = make_card(parent);
    card->setObjectName(QLatin1StringView(widget_names::header_card));
    // The 10 pixels below the header add to the page's top margin of 12, so 22 separate it from
    // the cards while the page is scrolled to the top.
    place_in_grid(grid_of(parent), *card, 0, 0, CellPlacement::across, {0, 0, 0, 10});
    QGridLayout* card_grid = make_grid(*card, card->content_margins({}));
    card_grid->setColumnStretch(0, 1);

    auto* band = new BoxFrame(card, colors_.color(ColorRole::card));
    place_in_grid(*card_grid, *band, 0, 0, CellPlacement::across);
    QGridLayout* band_grid = make_grid(*band, symmetric(24, 18));
    band_grid->setColumnStretch(0, 1);

    auto* title_block = new BoxFrame(band, colors_.color(ColorRole::card));
    place_in_grid(*band_grid, *title_block, 0, 0, CellPlacement::left);
    QVBoxLayout* title_stack = make_stack(*title_block, {});
    place_in_stack(
        *title_stack,
        *make_label(*title_block, widget_names::product_name, PRODUCT_NAME_TEXT.toString(),
                    {fonts_.font(FontRole::title), colors_.color(ColorRole::text),
                     colors_.color(ColorRole::card)}),
        BandPlacement::left);
    place_in_stack(*title_stack,
                   *make_label(*title_block, widget_names::subtitle, SUBTITLE_TEXT.toString(),
                               {fonts_.font(FontRole::regular), colors_.color(ColorRole::subtext),
                                colors_.color(ColorRole::card)}),
                   BandPlacement::left, {0, 4, 0, 0});

    // A version of 1.2.0 would read v1.2.0. The 0 in the look means no wrapping, and the last
    // value pads the badge by 14 pixels at the sides and 8 above and below.
    QLabel* badge =
        make_label(*band, widget_names::version_badge, QStringLiteral("v") + from_utf8(APP_VERSION),
                   {fonts_.font(FontRole::badge), colors_.color(ColorRole::accent_dark),
                    surface_colors::badge, Qt::AlignCenter, 0, symmetric(14, 8)});
    place_in_grid(*band_grid, *badge, 0, 1, CellPlacement::right);
}

// The card sits at the top of its cell with a fixed height, so it does not stretch when a
// neighbouring column is taller. Its right margin of 10 is the gap to the install card.
void InstallerApp::build_qr_sidebar(QWidget& parent) {
    BoxFrame* card = make_card(parent);
    card->setObjectName(QLatin1StringView(widget_names::qr_sidebar));
    take_width_from_grid(*card, QSizePolicy::Fixed);
    place_in_grid(grid_of(parent), *card, 0, 0, CellPlacement::across_top, {0, 0, 10, 0});
    QVBoxLayout* card_stack = make_stack(*card, card->content_margins({}));

    auto* body = new BoxFrame(card, colors_.color(ColorRole::card));
    place_in_stack(*card_stack, *body, BandPlacement::fill);
    QVBoxLayout* body_stack = keep_natural_size(make_stack(*body, symmetric(14, 16)));

    BoxFrame* public_tile =
        build_qr_tile(*body, PUBLIC_QR_TITLE.toString(), to_string_list(QR_PUBLIC_FILENAMES));
    // The builder returns each tile without a name of its own; it is named here so that the two
    // can be told apart, as the widgets inside them share their names.
    public_tile->setObjectName(QLatin1StringView(widget_names::public_qr_tile));
    place_in_stack(*body_stack, *public_tile, BandPlacement::across);
    BoxFrame* author_tile =
        build_qr_tile(*body, AUTHOR_QR_TITLE.toString(), to_string_list(QR_AUTHOR_FILENAMES));
    author_tile->setObjectName(QLatin1StringView(widget_names::author_qr_tile));
    place_in_stack(*body_stack, *author_tile, BandPlacement::across, {0, 12, 0, 0});
}

// Stacks the title above either the picture or a placeholder made with the same QR_IMAGE_SIZE. The
// returned tile is a child of the parent but not yet in its layout.
BoxFrame* InstallerApp::build_qr_tile(QWidget& parent, const QString& title,
                                      const QStringList& names) {
    auto* tile = new BoxFrame(&parent, surface_colors::panel, surface_colors::panel_border);
    take_width_from_place(*tile);
    QVBoxLayout* stack = make_stack(*tile, tile->content_margins(symmetric(12, 12)));

    auto* title_label = new QLabel(title, tile);
    title_label->setObjectName(QLatin1StringView(widget_names::qr_tile_title));
    title_label->setTextFormat(Qt::PlainText);
    title_label->setFont(fonts_.font(FontRole::bold));
    title_label->setAlignment(Qt::AlignCenter);
    QPalette title_palette = title_label->palette();
    title_palette.setColor(QPalette::Window, surface_colors::panel);
    title_palette.setColor(QPalette::WindowText, colors_.color(ColorRole::text));
    title_label->setPalette(title_palette);
    title_label->setAutoFillBackground(true);
    place_in_stack(*stack, *title_label, BandPlacement::centred, {0, 0, 0, 10});

    // There are two ways to the placeholder: no file with one of the names was found, or one was
    // found but gave no pixmap.
    const std::optional<QString> found = pictures_.find(names);
    const std::optional<QPixmap> image =
        found ? pictures_.load_scaled(found, QR_IMAGE_SIZE) : std::nullopt;
    if (image) {
        // Only pictures that loaded are added, in the order the tiles are built. If the public one
        // is missing, the author's picture is at index 0, so an index does not tell which tile it
        // belongs to.
        qr_images.push_back(*image);
        auto* picture = new QLabel(tile);
        picture->setObjectName(QLatin1StringView(widget_names::qr_image));
        picture->setPixmap(*image);
        picture->setFrameShape(QFrame::NoFrame);
        QPalette picture_palette = picture->palette();
        picture_palette.setColor(QPalette::Window, surface_colors::panel);
        picture->setPalette(picture_palette);
        picture->setAutoFillBackground(true);
        place_in_stack(*stack, *picture, BandPlacement::centred);
    } else {
        auto* placeholder =
            new QrPlaceholder(tile, QR_IMAGE_SIZE, QR_PLACEHOLDER_TEXT.toString(),
                              fonts_.font(FontRole::small_bold), colors_.color(ColorRole::subtext));
        placeholder->setObjectName(QLatin1StringView(widget_names::qr_placeholder));
        place_in_stack(*stack, *placeholder, BandPlacement::centred);
    }
    return tile;
}

// The grid is made before the four row builders because each of them fetches it through grid_of.
// The right margin of 10 is the gap to the notice card.
void InstallerApp::build_install_card(QWidget& parent) {
    BoxFrame* card = make_card(parent);
    card->setObjectName(QLatin1StringView(widget_names::install_card));
    take_width_from_grid(*card, QSizePolicy::Fixed);
    place_in_grid(grid_of(parent), *card, 0, 1, CellPlacement::across_top, {0, 0, 10, 0});
    QGridLayout* card_grid = make_grid(*card, card->content_margins({}));
    card_grid->setColumnStretch(0, 1);

    // Rows top to bottom; the Tab order follows the order of creation.
    build_install_heading(*card, 0);
    build_field_rows(*card, 1);
    build_install_note(*card, 2);
    build_action_buttons(*card, 3);
}

// The row comes from build_install_card, so the order of the sections is decided there alone.
void InstallerApp::build_install_heading(QWidget& card, int row) {
    auto* head = new BoxFrame(&card, colors_.color(ColorRole::card));
    place_in_grid(grid_of(card), *head, row, 0, CellPlacement::across);
    QVBoxLayout* head_stack = keep_natural_size(make_stack(*head, symmetric(22, 18)));
    place_in_stack(*head_stack,
                   *make_label(*head, widget_names::section_title, SECTION_TITLE_TEXT.toString(),
                               {fonts_.font(FontRole::section), colors_.color(ColorRole::text),
                                colors_.color(ColorRole::card)}),
                   BandPlacement::left);
    // The label is first broken at 760 pixels, its widest form; wrap_within then ties the breaks
    // to the card's real width. It gets the original text again, because the label's own text
    // already contains line breaks.
    QLabel* explanation =
        make_label(*head, widget_names::explanation, EXPLANATION_TEXT.toString(),
                   {fonts_.font(FontRole::regular), colors_.color(ColorRole::subtext),
                    colors_.color(ColorRole::card), Qt::AlignLeft | Qt::AlignVCenter, 760});
    // The card's border and the head's margin on either side.
    wrap_within(*explanation, EXPLANATION_TEXT.toString(), 760, card, 2 * (1 + 22));
    place_in_stack(*head_stack, *explanation, BandPlacement::left, {0, 6, 0, 0});
}

// Both fields share one grid whose single column stretches, so the entries grow with the card.
// Each is given the text variable it edits and the method its browse button calls.
void InstallerApp::build_field_rows(QWidget& card, int row) {
    auto* fields = new BoxFrame(&card, colors_.color(ColorRole::card));
    place_in_grid(grid_of(card), *fields, row, 0, CellPlacement::across);
    QGridLayout* field_grid = keep_natural_size(make_grid(*fields, symmetric(22, 8)));
    field_grid->setColumnStretch(0, 1);
    build_field_row(*fields, 0, ZIP_FIELD_LABEL.toString(), zip_text, &InstallerApp::select_zip);
    build_field_row(*fields, 1, TARGET_FIELD_LABEL.toString(), target_text,
                    &InstallerApp::select_target_dir);
}

void InstallerApp::build_install_note(QWidget& card, int row) {
    auto* note_box = new BoxFrame(&card, surface_colors::panel, surface_colors::panel_border);
    note_box->setObjectName(QLatin1StringView(widget_names::note_box));
    take_width_from_place(*note_box);
    // The same 22 pixels as the other rows' inner margin, so the edges line up.
    place_in_grid(grid_of(card), *note_box, row, 0, CellPlacement::across, {22, 10, 22, 0});
    QVBoxLayout* note_stack =
        keep_natural_size(make_stack(*note_box, note_box->content_margins(symmetric(16, 14))));
    QLabel* note = make_label(*note_box, widget_names::note, NOTE_TEXT.toString(),
                              {fonts_.font(FontRole::regular), colors_.color(ColorRole::subtext),
                               surface_colors::panel, Qt::AlignLeft | Qt::AlignVCenter, 760});
    // Measured against the note box and not the card, since the box has margins of its own: its
    // border and padding take 2 * (1 + 16) = 34 pixels.
    wrap_within(*note, NOTE_TEXT.toString(), 760, *note_box, 2 * (1 + 16));
    place_in_stack(*note_stack, *note, BandPlacement::left);
}

// Install, uninstall and the progress box share one row. The two buttons are created in that
// order, which is also their order under the Tab key.
void InstallerApp::build_action_buttons(QWidget& card, int row) {
    auto* actions = new BoxFrame(&card, colors_.color(ColorRole::card));
    place_in_grid(grid_of(card), *actions, row, 0, CellPlacement::across);
    auto* button_row = keep_natural_size(new QHBoxLayout(actions));
    button_row->setContentsMargins(symmetric(22, 20));
    // The layout's own spacing is switched off, so the only gap between the buttons is the
    // explicit 10 further down.
    button_row->setSpacing(0);

    auto* install_button = new QPushButton(INSTALL_BUTTON_TEXT.toString(), actions);
    install_button->setObjectName(QLatin1StringView(widget_names::install_button));
    apply_named_style(*install_button, NamedStyle::primary_button, fonts_, colors_);
    connect(install_button, &QPushButton::clicked, this, &InstallerApp::install);
    button_row->addWidget(install_button);
    // The entries and browse buttons are collected in the same list by build_field_row, so
    // controls_ holds the fields first and these two buttons last.
    controls_.push_back(install_button);

    auto* uninstall_button = new QPushButton(UNINSTALL_BUTTON_TEXT.toString(), actions);
    uninstall_button->setObjectName(QLatin1StringView(widget_names::uninstall_button));
    apply_named_style(*uninstall_button, NamedStyle::secondary_button, fonts_, colors_);
    connect(uninstall_button, &QPushButton::clicked, this, &InstallerApp::uninstall);
    button_row->addSpacing(10);
    button_row->addWidget(uninstall_button);
    controls_.push_back(uninstall_button);
    // Must come before the next line, because this call sets progress_box_.
    build_progress(*actions);
    button_row->addWidget(progress_box_, 1);
    // While the progress box is hidden, this spacer takes the free width and keeps the buttons on
    // the left. Once the box is shown, its stretch of 1 wins over the 0 here and it gets that
    // width.
    button_row->addStretch(0);
}

// Beside the buttons, shown only while the engine works: the phase with what
// is done of it, above a thin bar. Hidden, it takes no room.
void InstallerApp::build_progress(QWidget& parent) {
    // The box ignores the width of its label, so a long phase text is cut off instead of widening
    // the card or pushing the buttons aside.
    auto* box = new BoxFrame(&parent, colors_.color(ColorRole::card));
    box->setObjectName(QLatin1StringView(widget_names::progress_box));
    take_width_from_place(*box);
    QVBoxLayout* stack = make_stack(*box, {16, 0, 0, 0});
    stack->setSpacing(6);
    // This stretch and the equal one after the bar keep label and bar centred against the height
    // of the buttons.
    stack->addStretch(1);
    // Label, bar and box are kept in members because they change after the window is built. The
    // label starts empty.
    progress_label_ = make_label(*box, widget_names::progress_label, QString(),
                                 {fonts_.font(FontRole::regular), colors_.color(ColorRole::subtext),
                                  colors_.color(ColorRole::card)});
    stack->addWidget(progress_label_);
    progress_bar_ = new QProgressBar(box);
    progress_bar_->setObjectName(QLatin1StringView(widget_names::progress_bar));
    // Progress is given to the bar as a value from 0 to 100.
    progress_bar_->setRange(0, 100);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedHeight(6);
    // A radius of 3 is half the fixed height of 6, which gives the bar round ends; the two have to
    // change together.
    progress_bar_->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                       "QProgressBar::chunk { border-radius: 3px; background: %2; }")
            .arg(surface_colors::panel_border.name(), colors_.color(ColorRole::accent).name()));
    stack->addWidget(progress_bar_);
    stack->addStretch(1);
    // An explicit hide is remembered, so the box stays hidden when the window itself is shown, and
    // the layout leaves it out until someone shows it.
    box->hide();
    progress_box_ = box;
    // Connected once, while building; a second call would make each report arrive twice.
    connect(&task_, &EngineTask::progressed, this, &InstallerApp::show_progress);
}

// Builds one field as a label with an entry and a browse button beneath it. The row number picks
// the object names and the place in the grid, and row 1 is also registered as the drop target.
void InstallerApp::build_field_row(QWidget& parent, int row, const QString& label_text,
                                   BoundText& variable, Action command) {
    // Row 0 is the archive, row 1 the target folder.
    struct RowNames {
        const char* label;
        const char* entry;
        const char* button;
    };
    constexpr std::array<RowNames, 2> row_names{{
        {widget_names::zip_label, widget_names::zip_entry, widget_names::zip_browse_button},
        {widget_names::target_label, widget_names::target_entry,
         widget_names::target_browse_button},
    }};
    // A row other than 0 or 1 throws std::out_of_range here, before any widget is made; a third
    // field needs its own line in the table.
    const RowNames& names = row_names.at(static_cast<std::size_t>(row));
    QGridLayout& grid = grid_of(parent);

    auto* label = new QLabel(label_text, &parent);
    label->setObjectName(QLatin1StringView(names.label));
    // target_field_ holds this label and the wrapper below. over_target_field tests both, so a
    // folder may be dropped on the caption, the entry or the browse button.
    if (row == 1) {
        target_field_.push_back(label);
    }
    label->setTextFormat(Qt::PlainText);
    apply_named_style(*label, NamedStyle::field_label, fonts_, colors_);
    // Each field takes two grid rows, 2 * row for the label and the next for the entry: the
    // archive uses 0 and 1, the target folder 2 and 3.
    place_in_grid(grid, *label, 2 * row, 0, CellPlacement::left, {0, 0, 0, 8});

    // The wrapper keeps entry and button on one line in a grid of its own, where only the entry's
    // column stretches and the button keeps its width.
    auto* wrapper = new BoxFrame(&parent, colors_.color(ColorRole::card));
    place_in_grid(grid, *wrapper, 2 * row + 1, 0, CellPlacement::across, {0, 0, 0, 14});
    QGridLayout* wrapper_grid = make_grid(*wrapper, {});
    wrapper_grid->setColumnStretch(0, 1);

    auto* entry = new QLineEdit(wrapper);
    entry->setObjectName(QLatin1StringView(names.entry));
    apply_named_style(*entry, NamedStyle::modern_entry, fonts_, colors_);
    bind_entry(*entry, variable);
    // Dropped files go to the window, which decides where they belong.
    entry->setAcceptDrops(false);
    place_in_grid(*wrapper_grid, *entry, 0, 0, CellPlacement::across);
    controls_.push_back(entry);
    if (row == 1) {
        target_field_.push_back(wrapper);
    }

    auto* browse = new QPushButton(BROWSE_BUTTON_TEXT.toString(), wrapper);
    browse->setObjectName(QLatin1StringView(names.button));
    apply_named_style(*browse, NamedStyle::secondary_button, fonts_, colors_);
    // The command is a pointer to a member function, so one builder serves both fields and the
    // click calls it on this object.
    connect(browse, &QPushButton::clicked, this, command);
    place_in_grid(*wrapper_grid, *browse, 0, 1, CellPlacement::centred, {10, 0, 0, 0});
    // The button is created after its entry, so Tab goes from the entry to its browse button and
    // then on to the next field.
    controls_.push_back(browse);
}

// The rightmost column has no right margin, so the card's edge lines up with those of the header
// and the bottom card.
void InstallerApp::build_notice_card(QWidget& parent) {
    BoxFrame* card = make_card(parent);
    card->setObjectName(QLatin1StringView(widget_names::notice_card));
    take_width_from_grid(*card, QSizePolicy::Fixed);
    place_in_grid(grid_of(parent), *card, 0, 2, CellPlacement::across_top);
    QVBoxLayout* card_stack = make_stack(*card, card->content_margins({}));

    auto* body = new BoxFrame(card, colors_.color(ColorRole::card));
    place_in_stack(*card_stack, *body, BandPlacement::fill);
    QVBoxLayout* body_stack = keep_natural_size(make_stack(*body, symmetric(18, 18)));
    place_in_stack(*body_stack,
                   *make_label(*body, widget_names::notice_title, NOTICE_TITLE_TEXT.toString(),
                               {fonts_.font(FontRole::sub_title), colors_.color(ColorRole::text),
                                colors_.color(ColorRole::card)}),
                   BandPlacement::left);

    auto* box = new BoxFrame(body, surface_colors::notice, surface_colors::notice_border);
    box->setObjectName(QLatin1StringView(widget_names::notice_box));
    // Without this the notice text would set the box's width; now the column does, and the text is
    // wrapped to suit it.
    take_width_from_place(*box);
    place_in_stack(*body_stack, *box, BandPlacement::across, {0, 10, 0, 0});
    QVBoxLayout* box_stack = make_stack(*box, box->content_margins(symmetric(16, 16)));
    QLabel* notice = make_label(*box, widget_names::notice_text, AUTHOR_NOTICE_TEXT.toString(),
                                {fonts_.font(FontRole::regular), surface_colors::notice_text,
                                 surface_colors::notice, Qt::AlignLeft | Qt::AlignVCenter, 320});
    // A narrow column (a small screen) breaks the lines shorter, never cuts them off.
    wrap_within(*notice, AUTHOR_NOTICE_TEXT.toString(), 320, *box, 2 * (1 + 16));
    place_in_stack(*box_stack, *notice, BandPlacement::left);
}

// Spans the three columns in the row that stretches, so it takes up the spare height of a tall
// window.
void InstallerApp::build_bottom_info_card(QWidget& parent) {
    BoxFrame* card = make_card(parent);
    card->setObjectName(QLatin1StringView(widget_names::bottom_info_card));
    // It gives up height first when the window is too low.
    take_width_from_grid(*card, QSizePolicy::Ignored);
    place_in_grid(grid_of(parent), *card, 1, 0, CellPlacement::fill, {0, 10, 0, 0}, 3);
    QVBoxLayout* card_stack = make_stack(*card, card->content_margins({}));

    auto* body = new BoxFrame(card, colors_.color(ColorRole::card));
    place_in_stack(*card_stack, *body, BandPlacement::fill);
    QVBoxLayout* body_stack = keep_natural_size(make_stack(*body, symmetric(18, 18)));
    place_in_stack(*body_stack,
                   *make_label(*body, widget_names::bottom_title, BOTTOM_TITLE_TEXT.toString(),
                               {fonts_.font(FontRole::sub_title), colors_.color(ColorRole::text),
                                colors_.color(ColorRole::card)}),
                   BandPlacement::left);
    place_in_stack(*body_stack,
                   *make_label(*body, widget_names::group_text, GROUP_TEXT.toString(),
                               {fonts_.font(FontRole::regular), colors_.color(ColorRole::subtext),
                                colors_.color(ColorRole::card)}),
                   BandPlacement::left, {0, 6, 0, 0});

    // The panels get a grid of their own because they split the width into equal thirds, unlike
    // the 3, 6 and 3 of the cards above.
    auto* panel_row = new BoxFrame(body, colors_.color(ColorRole::card));
    panel_row->setObjectName(QLatin1StringView(widget_names::panel_row));
    place_in_stack(*body_stack, *panel_row, BandPlacement::fill, {0, 12, 0, 0});
    QGridLayout* panel_grid = make_grid(*panel_row, {});
    // The count of three has to agree with BOTTOM_INFO_CARDS and with the column test in
    // build_info_panel. A further column would have no stretch and, as the panels ignore their own
    // width, next to no room.
    for (int column = 0; column < 3; ++column) {
        panel_grid->setColumnStretch(column, 1);
    }
    // Extra height stays below the panels.
    panel_grid->setRowStretch(1, 1);

    int column = 0;
    // The column number counts along with the entries, so their order in the table is the order
    // from left to right.
    for (const InfoCardText& entry : BOTTOM_INFO_CARDS) {
        build_info_panel(*panel_row, column, entry.title.toString(), entry.text.toString());
        ++column;
    }
}

void InstallerApp::build_info_panel(QWidget& parent, int column, const QString& title,
                                    const QString& content) {
    auto* panel = new BoxFrame(&parent, surface_colors::panel, surface_colors::panel_border);
    // The number makes the names unique: the prefix followed by 0, 1 or 2. The title and text
    // labels inside have the same names in every panel and are found through their panel.
    panel->setObjectName(QLatin1StringView(widget_names::info_panel_prefix) +
                         QString::number(column));
    // Equal thirds of the row, whatever the texts ask for.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The panels fill their cells, so all are as tall as the one with the longest text. Columns 0
    // and 1 leave 8 pixels on the right as a gap; column 2 leaves none and ends flush with the
    // row.
    place_in_grid(grid_of(parent), *panel, 0, column, CellPlacement::fill,
                  {0, 0, column < 2 ? 8 : 0, 0});
    QVBoxLayout* stack = make_stack(*panel, panel->content_margins(symmetric(16, 16)));
    place_in_stack(*stack,
                   *make_label(*panel, widget_names::info_panel_title, title,
                               {fonts_.font(FontRole::bold), colors_.color(ColorRole::text),
                                surface_colors::panel}),
                   BandPlacement::left);
    QLabel* text = make_label(*panel, widget_names::info_panel_text, content,
                              {fonts_.font(FontRole::regular), colors_.color(ColorRole::subtext),
                               surface_colors::panel, Qt::AlignLeft | Qt::AlignVCenter, 420});
    // Each panel wraps by its own width: one of 350 pixels leaves 350 - 34 = 316 for the text, and
    // lines stop growing at 420.
    wrap_within(*text, content, 420, *panel, 2 * (1 + 16));
    place_in_stack(*stack, *text, BandPlacement::left, {0, 8, 0, 0});
}

}  // namespace twk::app
