// Archives and folders dragged onto the window: a ZIP anywhere becomes the
// archive, a folder on the target field the target; nothing runs until a
// button is pressed.
#include "app/window/installer_app.h"
#include "app/window/window_texts.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace twk::app {

namespace {

// The one local file or folder that was dropped; nothing for several, for
// text or for anything not on this machine's file system.
std::optional<QFileInfo> dropped_path(const QMimeData& data) {
    if (!data.hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return std::nullopt;
    }
    return QFileInfo(urls.front().toLocalFile());
}

}  // namespace

bool InstallerApp::over_target_field(const QPoint& root_position) const {
    for (const QWidget* part : target_field_) {
        const QRect area(part->mapTo(&root, QPoint(0, 0)), part->size());
        if (part->isVisible() && area.contains(root_position)) {
            return true;
        }
    }
    return false;
}

void InstallerApp::take_drop(const QDropEvent& drop) {
    const std::optional<QFileInfo> path =
        drop.mimeData() != nullptr ? dropped_path(*drop.mimeData()) : std::nullopt;
    if (path && path->isFile() && path->suffix().compare(u"zip", Qt::CaseInsensitive) == 0) {
        zip_text.set(QDir::toNativeSeparators(path->absoluteFilePath()));
        return;
    }
    if (path && path->isDir() && over_target_field(drop.position().toPoint())) {
        target_text.set(QDir::toNativeSeparators(path->absoluteFilePath()));
        return;
    }
    // Told once the drop is over: the program it came from waits for the
    // drop to return.
    QTimer::singleShot(0, this, [this] {
        dialogs().error(DROP_REFUSED_TITLE.toString(), DROP_REFUSED_TEXT.toString());
    });
}

}  // namespace twk::app
