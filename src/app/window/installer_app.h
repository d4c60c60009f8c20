#pragma once

#include "app/style/window_style.h"
#include "app/widgets/bound_text.h"
#include "app/window/window_environment.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace twk {
struct UninstallResult;
}

namespace twk::app {

class BoxFrame;

// The installer window, built completely by its constructor on a root window
// that it uses but does not own; its methods are the buttons' actions.
class InstallerApp : public QObject {
    Q_OBJECT

  public:
    InstallerApp(QWidget& root, WindowEnvironment environment);
    ~InstallerApp() override;

    QWidget& root;
    BoundText zip_var;     // the plug-in archive, as typed or chosen
    BoundText target_var;  // the target folder
    std::vector<QPixmap> qr_images;
    Palette colors;
    FontRoles fonts;

    // Button actions.
    void install();
    void uninstall();
    void select_zip();
    void select_target_dir();
    void _auto_detect_zip();

    // Steps of the actions. Texts become paths afresh at every use.
    // The archive and target paths; throws InstallerError without an archive.
    std::pair<std::filesystem::path, std::filesystem::path> _validate_inputs() const;
    // The name found in the chosen archive, else DEFAULT_PLUGIN_NAME; never throws.
    QString _resolve_uninstall_package_name() const;
    static QString _build_uninstall_confirm_text(const QString& package_dir_name);
    static QString _build_uninstall_done_text(const UninstallResult& result);

    // Pictures and the window icon: steps of construction, open to tests.
    QStringList _get_qr_search_dirs() const;
    std::optional<QString> _find_qr_asset(const QStringList& names) const;
    std::optional<QString> _find_icon_asset(const QStringList& names) const;
    // Throws when the file cannot be read as an image.
    QImage _get_cached_source_image(const QString& path);
    std::optional<QPixmap> _load_photo_image_safe(const std::optional<QString>& path, int max_size);
    BoxFrame* _create_qr_tile(QWidget& parent, const QString& title, const QStringList& names);
    void _apply_window_icon();

    const std::optional<QPixmap>& window_icon_image() const { return _window_icon_image; }
    std::size_t source_image_count() const { return _source_images.size(); }

  private:
    using Action = void (InstallerApp::*)();

    void _set_initial_window_size();
    void _configure_style();

    void _build_ui();
    void _build_header(QWidget& parent);
    void _build_qr_sidebar(QWidget& parent);
    void _build_install_card(QWidget& parent);
    void _build_notice_card(QWidget& parent);
    void _build_bottom_info_card(QWidget& parent);
    void _build_info_panel(QWidget& parent, int column, const QString& title,
                           const QString& content);
    void _build_field_row(QWidget& parent, int row, const QString& label_text, BoundText& variable,
                          Action command);
    BoxFrame* _card(QWidget& parent);

    Dialogs& _dialogs() const { return *environment_.dialogs; }

    WindowEnvironment environment_;
    std::map<QString, QImage> _source_images;  // by lower-cased resolved path
    std::optional<QPixmap> _window_icon_image;
};

// Object names of the widgets that the actions and tests reach.
namespace widget_names {
inline constexpr char outer_frame[] = "outerFrame";
inline constexpr char content_frame[] = "contentFrame";
inline constexpr char header_card[] = "headerCard";
inline constexpr char product_name[] = "productNameLabel";
inline constexpr char subtitle[] = "subtitleLabel";
inline constexpr char version_badge[] = "versionBadge";
inline constexpr char qr_sidebar[] = "qrSidebar";
inline constexpr char public_qr_tile[] = "publicQrTile";
inline constexpr char author_qr_tile[] = "authorQrTile";
inline constexpr char qr_tile_title[] = "qrTileTitle";
inline constexpr char qr_image[] = "qrImage";
inline constexpr char qr_placeholder[] = "qrPlaceholder";
inline constexpr char install_card[] = "installCard";
inline constexpr char section_title[] = "sectionTitleLabel";
inline constexpr char explanation[] = "explanationLabel";
inline constexpr char zip_label[] = "zipLabel";
inline constexpr char zip_entry[] = "zipEntry";
inline constexpr char zip_browse_button[] = "zipBrowseButton";
inline constexpr char target_label[] = "targetLabel";
inline constexpr char target_entry[] = "targetEntry";
inline constexpr char target_browse_button[] = "targetBrowseButton";
inline constexpr char note_box[] = "noteBox";
inline constexpr char note[] = "noteLabel";
inline constexpr char install_button[] = "installButton";
inline constexpr char uninstall_button[] = "uninstallButton";
inline constexpr char notice_card[] = "noticeCard";
inline constexpr char notice_title[] = "noticeTitleLabel";
inline constexpr char notice_box[] = "noticeBox";
inline constexpr char notice_text[] = "noticeTextLabel";
inline constexpr char bottom_info_card[] = "bottomInfoCard";
inline constexpr char bottom_title[] = "bottomTitleLabel";
inline constexpr char group_text[] = "groupTextLabel";
inline constexpr char panel_row[] = "panelRow";
// Followed by the column: infoPanel0, infoPanel1, infoPanel2.
inline constexpr char info_panel_prefix[] = "infoPanel";
inline constexpr char info_panel_title[] = "infoPanelTitle";
inline constexpr char info_panel_text[] = "infoPanelText";
}  // namespace widget_names

}  // namespace twk::app
