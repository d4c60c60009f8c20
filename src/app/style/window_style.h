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

// The seven colours of the window, in their fixed order ("bg", "card", ...).
class Palette {
  public:
    Palette();
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }
    // "#RRGGBB" of an entry; fails for an unknown name.
    QString hex(QStringView name) const;
    QColor color(QStringView name) const { return QColor(hex(name)); }

  private:
    std::vector<std::pair<QString, QString>> entries_;
};

// The seven font roles ("default", "title", ...), in points, made into pixel
// fonts with the root window's points-to-pixels factor.
class FontRoles {
  public:
    struct Role {
        QString name;
        int points;
        bool bold;
        QFont font;
    };

    FontRoles() = default;
    explicit FontRoles(double points_to_pixels);
    const std::vector<Role>& roles() const { return roles_; }
    // Fails for an unknown role.
    const QFont& font(QStringView role) const;

  private:
    std::vector<Role> roles_;
};

inline constexpr QStringView PRIMARY_FONT_FAMILY = u"Microsoft YaHei UI";

// The families a font asks for: the window's own family first, then installed
// CJK families that stand in where it is missing.
QStringList font_families();

// Names of the named styles.
inline constexpr QStringView APP_FRAME_STYLE = u"App.TFrame";
inline constexpr QStringView FIELD_LABEL_STYLE = u"Field.TLabel";
inline constexpr QStringView PRIMARY_BUTTON_STYLE = u"Primary.TButton";
inline constexpr QStringView SECONDARY_BUTTON_STYLE = u"Secondary.TButton";
inline constexpr QStringView MODERN_ENTRY_STYLE = u"Modern.TEntry";

// The widget property that carries a named style; the style sheet selects on it.
inline constexpr char NAMED_STYLE_PROPERTY[] = "twkStyle";

// The application style sheet with the five named styles, in their order.
QString build_style_sheet(const Palette& colors);

// Gives a widget a named style: the style sheet's look and the style's font.
void apply_named_style(QWidget& widget, QStringView style, const FontRoles& fonts);

// "Fusion" becomes the base style when the toolkit has it; otherwise the
// current one stays. Returns whether Fusion is in force.
bool use_base_theme();

}  // namespace twk::app
