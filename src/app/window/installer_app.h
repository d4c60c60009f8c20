#pragma once

#include "app/style/window_style.h"
#include "app/widgets/bound_text.h"
#include "app/window/engine_task.h"
#include "app/window/picture_files.h"
#include "app/window/window_environment.h"

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QDropEvent;
class QLabel;
class QProgressBar;
class QScrollArea;
class QWidget;

namespace twk::app {

class BoxFrame;

// The installer window, built completely by its constructor on a root window
// that it uses but does not own; its methods are the buttons' actions.
//
// One class in three source files, which share its state (the two texts, the
// fonts and palette, the environment and its dialogs):
//   installer_app.cpp      construction: title, size, style and icon;
//   installer_layout.cpp   the widgets: header, QR tiles, install card,
//                          notice and bottom cards;
//   installer_actions.cpp  what the buttons do, and the archive found beside
//                          the program at start-up;
//   installer_work.cpp     the engine's work on its own thread: controls
//                          disabled, progress shown, closing held back;
//   installer_drops.cpp    archives and folders dropped onto the window.
// Finding and reading the pictures is a unit of its own, PictureFiles.
class InstallerApp : public QObject {
    Q_OBJECT

  public:
    InstallerApp(QWidget& root, WindowEnvironment environment);
    ~InstallerApp() override;

    QWidget& root;
    BoundText zip_text;     // the plug-in archive, as typed or chosen
    BoundText target_text;  // the target folder
    std::vector<QPixmap> qr_images;

    // Button actions.
    void install();
    void uninstall();
    void select_zip();
    void select_target_dir();

    // Whether an install, uninstall or undo is running on the worker.
    bool busy() const { return task_.running(); }

    // Where the QR pictures and the icon came from; open to tests.
    PictureFiles& pictures() { return pictures_; }
    const std::optional<QPixmap>& window_icon_image() const { return window_icon_image_; }

  private:
    using Action = void (InstallerApp::*)();

    // installer_app.cpp
    void set_initial_window_size();
    void configure_style();
    void apply_window_icon();
    void give_window_icon(const QIcon& icon);

    // installer_actions.cpp
    void choose_archive_beside_program();
    void offer_undo(const QString& title, const QString& text, const std::filesystem::path& target,
                    const std::string& backup_id, const std::filesystem::path& backup_dir);
    void undo(const std::filesystem::path& target, const std::string& backup_id,
              const std::filesystem::path& backup_dir);

    // installer_work.cpp
    // Runs `work` on the worker with the controls disabled and the progress
    // shown from `first_phase` on; `done` runs once it has ended, with the
    // controls back.
    void run_in_background(const QString& first_phase, EngineTask::Work work,
                           EngineTask::Done done);
    void set_working(bool working);
    void show_progress(const OperationProgress& progress);
    // After an operation: false when the window closes now, as the user asked
    // while it ran; a failure is shown first.
    bool stay_open_after(const QString& failed_title, const std::exception_ptr& failure);
    bool hold_close();
    bool scroll_by_key(int key);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // installer_drops.cpp
    bool over_target_field(const QPoint& root_position) const;
    void take_drop(const QDropEvent& drop);

    // installer_layout.cpp
    void build_ui();
    void build_header(QWidget& parent);
    void build_qr_sidebar(QWidget& parent);
    BoxFrame* build_qr_tile(QWidget& parent, const QString& title, const QStringList& names);
    void build_install_card(QWidget& parent);
    void build_install_heading(QWidget& card, int row);
    void build_field_rows(QWidget& card, int row);
    void build_field_row(QWidget& parent, int row, const QString& label_text, BoundText& variable,
                         Action command);
    void build_install_note(QWidget& card, int row);
    void build_action_buttons(QWidget& card, int row);
    void build_progress(QWidget& parent);
    void build_notice_card(QWidget& parent);
    void build_bottom_info_card(QWidget& parent);
    void build_info_panel(QWidget& parent, int column, const QString& title,
                          const QString& content);
    BoxFrame* make_card(QWidget& parent);

    Dialogs& dialogs() const { return *environment_.dialogs; }

    WindowEnvironment environment_;
    PictureFiles pictures_;
    Palette colors_;
    FontRoles fonts_;
    std::optional<QPixmap> window_icon_image_;

    // The entries and buttons, disabled while the engine works.
    std::vector<QWidget*> controls_;
    // The target field row (label, entry, button) takes dropped folders.
    std::vector<QWidget*> target_field_;
    QScrollArea* scroll_area_ = nullptr;
    QWidget* progress_box_ = nullptr;
    QLabel* progress_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QString progress_phase_;  // what the label says before the engine first reports
    bool close_when_done_ = false;
    // Last: it waits for a running operation before anything else goes.
    EngineTask task_;
};

// Object names of the widgets that the actions and tests reach.
namespace widget_names {
inline constexpr char outer_frame[] = "outerFrame";
inline constexpr char scroll_area[] = "scrollArea";
inline constexpr char scroll_page[] = "scrollPage";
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
inline constexpr char progress_box[] = "progressBox";
inline constexpr char progress_label[] = "progressLabel";
inline constexpr char progress_bar[] = "progressBar";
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
