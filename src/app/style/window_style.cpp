#include "app/style/window_style.h"

#include "app/style/point_scaling.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

#include <iterator>
#include <optional>

namespace twk::app {

using namespace Qt::StringLiterals;

namespace {

// Where the primary family is missing (everywhere but Windows), these stand in,
// in this order; the first installed one is used.
constexpr QStringView fallback_families[] = {
    u"Microsoft YaHei", u"Noto Sans CJK SC",    u"Source Han Sans SC",
    u"Noto Sans SC",    u"WenQuanYi Micro Hei", u"Droid Sans Fallback",
};

struct PaletteEntry {
    ColorRole role;
    QStringView name;
    QStringView hex;
};

// In the order of the roles, so that a role is its own index.
constexpr PaletteEntry palette_entries[] = {
    {ColorRole::bg, u"bg", u"#F3F6FB"},
    {ColorRole::card, u"card", u"#FFFFFF"},
    {ColorRole::accent, u"accent", u"#2D6CDF"},
    {ColorRole::accent_dark, u"accent_dark", u"#1F53B8"},
    {ColorRole::text, u"text", u"#132238"},
    {ColorRole::subtext, u"subtext", u"#607085"},
    {ColorRole::border, u"border", u"#D9E3F2"},
};

// Whether the role of every row of a table is its index.
constexpr bool in_role_order(const auto& table) {
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (static_cast<std::size_t>(table[i].role) != i) {
            return false;
        }
    }
    return true;
}
static_assert(in_role_order(palette_entries));
static_assert(std::size(palette_entries) == static_cast<std::size_t>(ColorRole::border) + 1);

// "#RRGGBB", as the palette writes its colours.
QString hex_text(const QColor& color) {
    return color.name(QColor::HexRgb).toUpper();
}

struct RoleSize {
    FontRole role;
    QStringView name;
    int points;
    bool bold;
};

// In the order of the roles, so that a role is its own index.
constexpr RoleSize role_sizes[] = {
    {FontRole::regular, u"default", 11, false}, {FontRole::title, u"title", 24, true},
    {FontRole::section, u"section", 16, true},  {FontRole::sub_title, u"sub_title", 14, true},
    {FontRole::bold, u"bold", 11, true},        {FontRole::small_bold, u"small_bold", 10, true},
    {FontRole::badge, u"badge", 12, true},
};
static_assert(in_role_order(role_sizes));
static_assert(std::size(role_sizes) == static_cast<std::size_t>(FontRole::badge) + 1);

struct StyleEntry {
    NamedStyle role;
    QStringView name;
    // The font that the style sets; none leaves the widget's own.
    std::optional<FontRole> font;
};

// In the order of the styles, so that a style is its own index.
constexpr StyleEntry named_styles[] = {
    {NamedStyle::app_frame, u"App.TFrame", std::nullopt},
    {NamedStyle::field_label, u"Field.TLabel", FontRole::bold},
    {NamedStyle::primary_button, u"Primary.TButton", FontRole::bold},
    {NamedStyle::secondary_button, u"Secondary.TButton", FontRole::regular},
    {NamedStyle::modern_entry, u"Modern.TEntry", std::nullopt},
};
static_assert(in_role_order(named_styles));
static_assert(std::size(named_styles) == static_cast<std::size_t>(NamedStyle::modern_entry) + 1);

const StyleEntry& style_entry(NamedStyle style) {
    return named_styles[static_cast<std::size_t>(style)];
}

QStringView style_name(NamedStyle style) {
    return style_entry(style).name;
}

// A state map: the first entry whose state holds gives the value.
struct StateEntry {
    QStringView state;  // "active", "pressed" or "disabled"
    QString value;
};

QString pseudo_state(QStringView state) {
    if (state == u"active") {
        return QStringLiteral(":hover");
    }
    if (state == u"pressed") {
        return QStringLiteral(":pressed");
    }
    return QStringLiteral(":disabled");
}

// One rule per combination of the map's states, each with the value of the
// first entry that holds in it. The more pseudo-states a selector has, the
// more specific it is, so the order of the entries decides also where several
// states hold at once (a button held down under the pointer is both active and
// pressed).
QString state_map_rules(const QString& selector, QStringView property,
                        const std::vector<StateEntry>& entries) {
    QString rules;
    const unsigned combinations = 1u << entries.size();
    for (unsigned mask = 1; mask < combinations; ++mask) {
        QString states;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if ((mask & (1u << i)) != 0u) {
                states += pseudo_state(entries[i].state);
            }
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if ((mask & (1u << i)) != 0u) {
                rules += selector + states + u" { "_s + property.toString() + u": "_s +
                         entries[i].value + u"; }\n"_s;
                break;
            }
        }
    }
    return rules;
}

QString selector(QStringView widget_class, NamedStyle style) {
    return widget_class.toString() + u'[' + QLatin1StringView(NAMED_STYLE_PROPERTY) + u"=\""_s +
           style_name(style).toString() + u"\"]"_s;
}

}  // namespace

Palette::Palette() {
    for (const PaletteEntry& entry : palette_entries) {
        entries_.emplace_back(entry.name.toString(), entry.hex.toString());
    }
}

QString Palette::hex(ColorRole role) const {
    return entries_.at(static_cast<std::size_t>(role)).second;
}

QStringList font_families() {
    QStringList families{PRIMARY_FONT_FAMILY.toString()};
    for (const QStringView family : fallback_families) {
        if (QFontDatabase::hasFamily(family.toString())) {
            families.append(family.toString());
            break;
        }
    }
    return families;
}

FontRoles::FontRoles(double points_to_pixels) {
    const QStringList families = font_families();
    for (const RoleSize& role : role_sizes) {
        QFont font;
        font.setFamilies(families);
        font.setPixelSize(font_pixel_size(role.points, points_to_pixels));
        font.setWeight(role.bold ? QFont::Bold : QFont::Normal);
        roles_.push_back({role.role, role.name.toString(), role.points, role.bold, font});
    }
}

const QFont& FontRoles::font(FontRole role) const {
    return roles_.at(static_cast<std::size_t>(role)).font;
}

QString named_style_sheet(NamedStyle style, const Palette& colors) {
    // Focus: one ring for every control, 2 pixels in the main text colour,
    // which stands out on the blue button as on the light ones. The padding
    // gives way to it, so a focused control keeps its size; the toolkit's
    // dotted focus rectangle is dropped.
    const QString ring = u"border: 2px solid "_s + colors.hex(ColorRole::text) + u"; "_s;
    switch (style) {
        case NamedStyle::app_frame:
            // The frames hold the other widgets, which a sheet of theirs would
            // reach too; the palette gives them their background instead.
            return {};
        case NamedStyle::field_label: {
            const QString label = selector(u"QLabel", style);
            return label + u" { background-color: "_s + colors.hex(ColorRole::card) +
                   u"; color: "_s + colors.hex(ColorRole::text) + u"; }\n"_s;
        }
        case NamedStyle::primary_button: {
            const QString primary = selector(u"QPushButton", style);
            // Padding is written top/bottom then left/right.
            QString sheet = primary +
                            u" { padding: 12px 18px; color: #FFFFFF; background-color: "_s +
                            colors.hex(ColorRole::accent) + u"; border: 0px; outline: none; }\n"_s;
            sheet += state_map_rules(primary, u"background-color",
                                     {{u"active", colors.hex(ColorRole::accent_dark)},
                                      {u"pressed", colors.hex(ColorRole::accent_dark)}});
            sheet += state_map_rules(primary, u"color", {{u"disabled", QStringLiteral("#DDE7FF")}});
            return sheet + primary + u":focus { "_s + ring + u"padding: 10px 16px; }\n"_s;
        }
        case NamedStyle::secondary_button: {
            const QString secondary = selector(u"QPushButton", style);
            QString sheet = secondary + u" { padding: 12px 16px; color: "_s +
                            colors.hex(ColorRole::text) +
                            u"; background-color: #EDF3FB; border: 0px; outline: none; }\n"_s;
            sheet += state_map_rules(
                secondary, u"background-color",
                {{u"active", QStringLiteral("#E0E9F8")}, {u"pressed", QStringLiteral("#D5E1F5")}});
            return sheet + secondary + u":focus { "_s + ring + u"padding: 10px 14px; }\n"_s;
        }
        case NamedStyle::modern_entry: {
            const QString entry = selector(u"QLineEdit", style);
            return entry + u" { padding: 9px 12px; background-color: "_s +
                   hex_text(surface_colors::panel) + u"; color: "_s + colors.hex(ColorRole::text) +
                   u"; border: 1px solid "_s + colors.hex(ColorRole::border) + u"; }\n"_s + entry +
                   u":focus { "_s + ring + u"padding: 8px 11px; }\n"_s;
        }
    }
    return {};
}

void apply_named_style(QWidget& widget, NamedStyle style, const FontRoles& fonts,
                       const Palette& colors) {
    const StyleEntry& entry = style_entry(style);
    widget.setProperty(NAMED_STYLE_PROPERTY, entry.name.toString());
    if (entry.font) {
        widget.setFont(fonts.font(*entry.font));
    }
    if (style == NamedStyle::app_frame) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, colors.color(ColorRole::bg));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        return;
    }
    // Each styled control carries its own sheet: one for the whole application
    // would have every widget and dialog drawn through it, which costs the
    // window's start more than all of its pictures.
    widget.setStyleSheet(named_style_sheet(style, colors));
}

bool use_base_theme() {
    const QString fusion = QStringLiteral("Fusion");
    if (QApplication::style() != nullptr &&
        QApplication::style()->name().compare(fusion, Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (!QStyleFactory::keys().contains(fusion, Qt::CaseInsensitive)) {
        return false;
    }
    return QApplication::setStyle(fusion) != nullptr;
}

}  // namespace twk::app
