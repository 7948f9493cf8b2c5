#ifndef NOCTURO_TESTS_DESKTOPSESSION_H
#define NOCTURO_TESTS_DESKTOPSESSION_H

#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>

#include <memory>

// The program's window as the session's compositor or window manager reports it.
struct WindowState
{
    // The area the program draws, on the screen, in logical pixels, and the window with its
    // frame, the title bar and border that the session or the toolkit draws.
    QRect geometry;
    QRect frame;
    bool focused = false;
    // Whether its frame, if the session draws one, offers to maximize it or to resize it.
    bool maximizable = false;
    bool resizable = false;
    bool maximized = false;
    // Shown through X11 (Xvfb or Xwayland) rather than as a Wayland client.
    bool x11 = false;
    // Framed by the toolkit's own title bar, which the compositor leaves to the client.
    bool toolkitFrame = false;
    // What ties it to its desktop entry: the Wayland app id, or the X11 class.
    QString appId;
    // The desktop entry that the desktop itself ties it to, where the session tells.
    QString entry;
};

// One private desktop session for the tests of the real program, and what a user does to
// its window there. Each session shows the one program window that a test starts.
class DesktopSession
{
public:
    // How the program is told to show its window; Default is what a desktop hands out.
    enum class Platform { Default, Wayland, X11 };

    virtual ~DesktopSession() = default;

    // The sessions there are, by name: "Xvfb", "sway", "gnome-shell", "KWin".
    static QStringList names();
    static std::unique_ptr<DesktopSession> create(const QString &name);
    // Why the session cannot run here (a missing compositor), or empty.
    static QString missing(const QString &name);

    virtual QString name() const = 0;
    // Where a compositor looks for desktop entries and icons, and their programs: first in
    // NOCTURO_INSTALLED, if set, where tests/desktop_data.sh installed the program.
    static void addInstalled(QProcessEnvironment &environment);
    virtual bool start() = 0;
    // What a program is given to show its windows here.
    virtual QProcessEnvironment environment(Platform platform = Platform::Default) const = 0;
    // Whether the session draws frames with a title bar, which the frame checks look at,
    // and the key that maximizes a window there.
    virtual bool drawsFrames() const { return false; }
    virtual QString maximizeKey() const { return {}; }

    // The window's state once it is mapped and has the keyboard focus; a null geometry if
    // that does not come.
    virtual WindowState waitForWindow();
    // Its state now; a null geometry once it is gone.
    virtual WindowState window() = 0;
    // Whether the session shows no window of the program, or stops showing it: a closed
    // window may stay listed a while after its program has ended, and be taken for the next.
    bool waitForNoWindow();
    // Presses and releases each key in turn: X keysym names, with modifiers joined by "+"
    // as in "ctrl+a".
    virtual bool keys(const QStringList &keys) = 0;
    // Types the text into the focused window, one key per character.
    bool type(const QString &text);
    // Whether the session has a pointer to click with.
    virtual bool hasPointer() const { return true; }
    // Clicks the left button count times at that point of the window, in logical pixels
    // from the top-left corner of what it draws; a negative y is on the title bar.
    virtual bool click(const QPoint &point, int count = 1) = 0;
    // Why the session takes no pictures here of a window shown through X11 or as a
    // Wayland client, or empty where it does.
    virtual QString noPictures(bool x11) const
    {
        Q_UNUSED(x11)
        return {};
    }
    // What the window shows once it is painted and two pictures in a row agree, at the
    // output's scale.
    virtual QImage grab() = 0;
    // The window with its frame and some of the desktop around it, as a screenshot of the
    // desktop shows it.
    virtual QImage grabFramed() { return grab(); }
    // Asks the window to close, as its close button does.
    virtual bool close() = 0;
    // Shown through X11: the sizes of the icons that the window carries, as "16x16".
    QStringList x11IconSizes() const;
};

// The geometry of an X11 window on the screen, and its class, as the X server in that
// environment tells.
QRect x11Geometry(const QProcessEnvironment &x11, const QString &id);
QString x11Class(const QProcessEnvironment &x11, const QString &id);

#endif // NOCTURO_TESTS_DESKTOPSESSION_H
