#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>
#include <vector>

class QWidget;

namespace twk::app {

// The seven colours of the palette, in its fixed order.
enum class ColorRole { bg, card, accent, accent_dark, text, subtext, border };

// The palette: every role with its name ("bg", "card", ...) and colour.
class Palette {
  public:
    Palette();
    // Name and "#RRGGBB" of every role, in the roles' order.
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }
    QString hex(ColorRole role) const;
    QColor color(ColorRole role) const { return QColor(hex(role)); }

  private:
    std::vector<std::pair<QString, QString>> entries_;
};

// Colours beside the palette, each for one kind of surface.
namespace surface_colors {
// Light panels inside the cards: the note, the information panels, the QR
// tiles; the entries too.
inline constexpr QColor panel{0xF8, 0xFA, 0xFD};
inline constexpr QColor panel_border{0xE3, 0xEA, 0xF6};
// The box of the notice card.
inline constexpr QColor notice{0xFF, 0xF8, 0xEF};
inline constexpr QColor notice_border{0xF3, 0xD5, 0xA5};
inline constexpr QColor notice_text{0x6A, 0x4A, 0x14};
// Behind the version in the header.
inline constexpr QColor badge{0xEE, 0xF4, 0xFF};
}  // namespace surface_colors

// The seven font roles, in the order of the role table.
enum class FontRole { regular, title, section, sub_title, bold, small_bold, badge };

// Every font role ("default", "title", ...) in points, made into a pixel font
// with the root window's points-to-pixels factor.
class FontRoles {
  public:
    struct Role {
        FontRole role;
        QString name;
        int points;
        bool bold;
        QFont font;
    };

    FontRoles() = default;
    explicit FontRoles(double points_to_pixels);
    const std::vector<Role>& roles() const { return roles_; }
    // Fails on a default-constructed object, which has no fonts yet.
    const QFont& font(FontRole role) const;

  private:
    std::vector<Role> roles_;
};

inline constexpr QStringView PRIMARY_FONT_FAMILY = u"Microsoft YaHei UI";

// The families a font asks for: the window's own family first, then installed
// CJK families that stand in where it is missing.
QStringList font_families();

// The named looks of frames, labels, buttons and entries. Their names
// ("App.TFrame", "Field.TLabel", ...) are what their style sheets select on.
enum class NamedStyle { app_frame, field_label, primary_button, secondary_button, modern_entry };

// The widget property that carries a named style's name.
inline constexpr char NAMED_STYLE_PROPERTY[] = "twkStyle";

// The style sheet of one named style: colours, padding, border, focus ring and
// state maps. Empty for the frames, whose background is their palette's.
QString named_style_sheet(NamedStyle style, const Palette& colors);

// Gives a widget a named style: its look and its font.
void apply_named_style(QWidget& widget, NamedStyle style, const FontRoles& fonts,
                       const Palette& colors);

// "Fusion" becomes the base style when the toolkit has it; otherwise the
// current one stays. Returns whether Fusion is in force.
bool use_base_theme();

}  // namespace twk::app
