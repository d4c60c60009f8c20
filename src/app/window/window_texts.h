/*
 * Holds the window's fixed texts, picture file names and picture size as compile-time constants,
 * with small helpers that make Qt strings. The constants are views onto literals in the
 * executable, so they allocate nothing and never dangle. Code that needs an owned string calls
 * toString(), as InstallerApp does for its close question and progress line, or to_string_list for
 * a whole array. UTF-8 text, such as the engine's folder paths and progress reports, comes in
 * through from_utf8 instead.
 */
#pragma once

#include "core/constants.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <string_view>

// Fixed texts and file names of the window.
namespace twk::app {

// The length travels with the view, so the bytes need no closing zero; bytes that are not valid
// UTF-8 become replacement characters.
inline QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Fixed texts as a list of strings.
template <std::size_t N>
QStringList to_string_list(const std::array<QStringView, N>& texts) {
    QStringList list;
    for (const QStringView text : texts) {
        list.append(text.toString());
    }
    return list;
}

// A name "X" and a version "1.2" give "X v1.2".
inline QString window_title() {
    return from_utf8(APP_NAME) + QStringLiteral(" v") + from_utf8(APP_VERSION);
}

inline constexpr QStringView AUTHOR_NOTICE_TEXT =
    u"安装程序会自动选择插件压缩包和目标 .nuke 位置。\n\n"
    u"确认无误后点击一键安装即可完成插件安装。";

struct InfoCardText {
    QStringView title;
    QStringView text;
};

// Neighbouring literals are joined with nothing between them, so a break inside a sentence here
// does not show in the window.
inline constexpr std::array<InfoCardText, 3> BOTTOM_INFO_CARDS{{
    {u"开发作者说明",
     u"Tarnwick（Nuke 软件汉化 / 英+中文双语言插件）由 Brisvane "
     u"持续维护，后续版本修复、兼容性调整与功能更新，均以作者渠道发布内容为准。"},
    {u"购买渠道说明",
     u"淘宝/B站店铺“ Fenlowe "
     u"”为唯一正规购买渠道，其他店铺或渠道均非作者正规销售渠道，请注意甄别倒卖与冒充原创宣传。"},
    {u"售后与更新说明",
     u"我们提供持续更新维护与长期售后支持；其他倒卖渠道多为一次性服务，通常不提供正式售后与后续更新"
     u"，如遇此类情况，建议及时核实并申请退款。"},
}};

inline constexpr QStringView PRODUCT_NAME_TEXT = u"Tarnwick";
inline constexpr QStringView SUBTITLE_TEXT = u"一键安装程序";
inline constexpr QStringView PUBLIC_QR_TITLE = u"微信公众号";
inline constexpr QStringView AUTHOR_QR_TITLE = u"作者微信";
inline constexpr QStringView SECTION_TITLE_TEXT = u"安装配置";
inline constexpr QStringView EXPLANATION_TEXT =
    u"安装程序会自动选择插件压缩包与 .nuke 目录，确认无误后点击一键安装即可";
inline constexpr QStringView ZIP_FIELD_LABEL = u"插件压缩包";
inline constexpr QStringView TARGET_FIELD_LABEL = u"目标 .nuke";
inline constexpr QStringView BROWSE_BUTTON_TEXT = u"浏览";
inline constexpr QStringView NOTE_TEXT = u"安装程序会自动创建或更新 init.py，并写入插件加载代码。";
inline constexpr QStringView INSTALL_BUTTON_TEXT = u"一键安装";
inline constexpr QStringView UNINSTALL_BUTTON_TEXT = u"卸载插件";
inline constexpr QStringView NOTICE_TITLE_TEXT = u"温馨提示";
inline constexpr QStringView BOTTOM_TITLE_TEXT = u"开发者与售后说明";
inline constexpr QStringView GROUP_TEXT =
    u"由于群内已满 200 "
    u"人，只可通过好友邀请的方式加入，可添加作者微信，进入插件微信更新群，获取后续版本的更新使用及"
    u"售后"
    u"支持。";
inline constexpr QStringView QR_PLACEHOLDER_TEXT = u"二维码未嵌入";

// The actions' dialogs.
inline constexpr QStringView SELECT_ZIP_TITLE = u"选择插件压缩包";
inline constexpr QStringView ZIP_FILTER_NAME = u"ZIP 压缩包";
inline constexpr QStringView ZIP_FILTER_PATTERN = u"*.zip";
inline constexpr QStringView ALL_FILES_FILTER_NAME = u"所有文件";
inline constexpr QStringView ALL_FILES_FILTER_PATTERN = u"*.*";
inline constexpr QStringView SELECT_TARGET_TITLE = u"选择 .nuke 目标目录";
inline constexpr QStringView MISSING_ZIP_TEXT = u"请先选择插件压缩包。";
inline constexpr QStringView INSTALL_DONE_TITLE = u"安装成功";
inline constexpr QStringView RESTART_NUKE_TEXT = u"请重新启动 Nuke。";
inline constexpr QStringView INSTALL_FAILED_TITLE = u"安装失败";
inline constexpr QStringView CONFIRM_UNINSTALL_TITLE = u"确认卸载";
inline constexpr QStringView UNINSTALL_DONE_TITLE = u"卸载完成";
inline constexpr QStringView UNINSTALL_FAILED_TITLE = u"卸载失败";

// Undoing the operation just done, from its completion box.
inline constexpr QStringView UNDO_BUTTON_TEXT = u"撤销本次操作";
inline constexpr QStringView CONFIRM_UNDO_TITLE = u"确认撤销";
inline constexpr QStringView UNDO_DONE_TITLE = u"撤销完成";
inline constexpr QStringView UNDO_FAILED_TITLE = u"撤销失败";

// While an operation runs.
inline constexpr QStringView RESTORE_PHASE_TEXT = u"恢复备份";
// Added by set_working and show_progress, which write the whole line anew, and by hold_close only
// at the moment of the yes, so it does not pile up.
inline constexpr QStringView CLOSE_AFTER_TEXT = u"（完成后关闭窗口）";
inline constexpr QStringView CONFIRM_CLOSE_TITLE = u"操作进行中";
// After a no, the next close asks again; after a yes, further closes wait without asking.
inline constexpr QStringView CONFIRM_CLOSE_TEXT =
    u"安装或卸载正在进行，中途停止会使插件目录不完整。\n\n"
    u"窗口会等操作完成后再关闭。是否在完成后关闭窗口？";

// Files dropped onto the window.
inline constexpr QStringView DROP_REFUSED_TITLE = u"无法使用拖入的内容";
inline constexpr QStringView DROP_REFUSED_TEXT =
    u"请拖入一个插件压缩包（.zip 文件），或把一个文件夹拖到“目标 .nuke”一栏。";

// If shown_picture is asked for this size, a picture marked "250" under SHOWN_SIZE_KEY is used as
// it is; with another number here that mark no longer matches.
inline constexpr int QR_IMAGE_SIZE = 250;

// The order counts within one folder only: PictureFiles::find tries every name in a folder before
// the next, so a .jpg in an earlier folder beats a .png in a later one.
inline constexpr std::array<QStringView, 6> QR_PUBLIC_FILENAMES{
    u"wechat_public_qr.png", u"wechat_public_qr.jpg",     u"wechat_public_qr.jpeg",
    u"wechat_public_qr.bmp", u"twk_public_wechat_qr.png", u"twk_public_wechat_qr.jpg",
};
inline constexpr std::array<QStringView, 6> QR_AUTHOR_FILENAMES{
    u"wechat_author_qr.png", u"wechat_author_qr.jpg",     u"wechat_author_qr.jpeg",
    u"wechat_author_qr.bmp", u"twk_author_wechat_qr.png", u"twk_author_wechat_qr.jpg",
};
inline constexpr std::array<QStringView, 2> ICON_FILENAMES{
    u"bris_manager_icon.png",
    u"bris_manager_icon.ico",
};

}  // namespace twk::app
