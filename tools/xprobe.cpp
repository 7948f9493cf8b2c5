// xprobe: waits for, launches and closes X11 windows by title, for tests and benchmarks.
//   xprobe wait TITLE [TIMEOUT_MS]      print the id of the window once it is mapped
//   xprobe run TITLE -- PROGRAM ARGS... start PROGRAM, print "<ms to mapped> <pid> <id>"
//   xprobe close ID                     ask the window to close, as a title-bar button does
//   xprobe grab ID FILE                 save what the window shows as a binary PPM image
//   xprobe resources TEXT               set the X resources, as a desktop sets Xft.dpi
//   xprobe icons ID                     print the sizes in the window's _NET_WM_ICON
//   xprobe class ID                     print the window's WM_CLASS: its name and class
//   xprobe clipboard-manager            keep the clipboard's text when its owner ends, as a
//                                       desktop's clipboard manager does; "ready" once it runs
//   xprobe paste                        print the clipboard's text
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool hasTitle(Display *display, Window window, const std::string &title)
{
    char *name = nullptr;
    const bool same = XFetchName(display, window, &name) && name && title == name;
    XFree(name);
    return same;
}

bool isViewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Under a window manager, the window sits in its frame, a child of the root's, or deeper,
// and the frame may carry its title too: the deepest match is the window.
Window findMappedIn(Display *display, Window window, const std::string &title, int depth)
{
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (depth > 1) {
                found = findMappedIn(display, children[i], title, depth - 1);
            }
            if (!found && hasTitle(display, children[i], title) &&
                isViewable(display, children[i])) {
                found = children[i];
            }
        }
        XFree(children);
    }
    return found;
}

Window findMapped(Display *display, const std::string &title)
{
    return findMappedIn(display, DefaultRootWindow(display), title, 3);
}

// Returns once the server has sent something, or after 20 ms.
void awaitEvents(Display *display)
{
    const int fd = ConnectionNumber(display);
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    timeval wait{0, 20000};
    select(fd + 1, &fds, nullptr, nullptr, &wait);
}

// Map events on the root's children arrive as they happen; the title is checked then.
Window waitMapped(Display *display, const std::string &title, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (Window window = findMapped(display, title)) {
        return window;
    }
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && hasTitle(display, event.xmap.window, title)) {
                return event.xmap.window;
            }
            if (event.type == PropertyNotify || event.type == CreateNotify) {
                if (Window window = findMapped(display, title)) {
                    return window;
                }
            }
        }
        awaitEvents(display);
    }
    return findMapped(display, title);
}

int closeWindow(Display *display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int grabWindow(Display *display, Window window, const char *path)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return 1;
    }
    XImage *image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) {
        return 1;
    }
    // The channel of a pixel under mask, scaled to 8 bits.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    FILE *file = std::fopen(path, "wb");
    if (!file) {
        XDestroyImage(image);
        return 1;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[] = {channel(pixel, image->red_mask),
                                         channel(pixel, image->green_mask),
                                         channel(pixel, image->blue_mask)};
            std::fwrite(rgb, 1, sizeof rgb, file);
        }
    }
    std::fclose(file);
    XDestroyImage(image);
    return 0;
}

int setResources(Display *display, const char *text)
{
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(text),
                    static_cast<int>(std::strlen(text)));
    XSync(display, False);
    return 0;
}

// _NET_WM_ICON is a list of icons, each its width and height and then its pixels.
int printIconSizes(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0,
                           LONG_MAX, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success) {
        return 1;
    }
    // Format-32 properties come as longs, whatever their size.
    const auto *values = reinterpret_cast<const unsigned long *>(data);
    for (unsigned long i = 0; i + 1 < count;) {
        const unsigned long width = values[i];
        const unsigned long height = values[i + 1];
        std::printf("%lux%lu\n", width, height);
        i += 2 + width * height;
    }
    XFree(data);
    return 0;
}

int printClass(Display *display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) {
        return 1;
    }
    std::printf("%s\n%s\n", hint.res_name, hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return 0;
}

// The next event of that type on the connection, within timeoutMs, or false.
bool waitForEvent(Display *display, int type, XEvent *event, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XNextEvent(display, event);
            if (event->type == type) {
                return true;
            }
        }
        awaitEvents(display);
    }
    return false;
}

// The text that the owner of CLIPBOARD gives window, in its property, or false.
bool convertClipboard(Display *display, Window window, std::string *text)
{
    const Atom property = XInternAtom(display, "XPROBE_CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), utf8, property, window,
                      CurrentTime);
    XEvent event;
    if (!waitForEvent(display, SelectionNotify, &event, 10000) ||
        event.xselection.property == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const bool read =
        XGetWindowProperty(display, window, property, 0, LONG_MAX, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        type == utf8 && format == 8;
    if (read) {
        text->assign(reinterpret_cast<const char *>(data), count);
    }
    XFree(data);
    return read;
}

int paste(Display *display)
{
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    std::string text;
    if (!convertClipboard(display, window, &text)) {
        std::fprintf(stderr, "xprobe: the clipboard holds no text\n");
        return 1;
    }
    std::printf("%s\n", text.c_str());
    return 0;
}

void reply(Display *display, const XSelectionRequestEvent &request, Atom property)
{
    XEvent event{};
    event.xselection.type = SelectionNotify;
    event.xselection.requestor = request.requestor;
    event.xselection.selection = request.selection;
    event.xselection.target = request.target;
    event.xselection.property = property;
    event.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &event);
    XFlush(display);
}

// The clipboard manager of freedesktop.org's protocol, for text: an owner that ends asks
// it to SAVE_TARGETS, it takes the text, and then owns CLIPBOARD and hands the text out.
int clipboardManager(Display *display)
{
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    if (XGetSelectionOwner(display, manager) != window) {
        std::fprintf(stderr, "xprobe: another clipboard manager runs\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string saved;
    bool holding = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest) {
            continue;
        }
        const XSelectionRequestEvent &request = event.xselectionrequest;
        const Atom property = request.property != None ? request.property : request.target;
        if (request.selection == manager && request.target == saveTargets) {
            holding = convertClipboard(display, window, &saved);
            if (!holding) {
                reply(display, request, None);
                continue;
            }
            // The clipboard is the manager's before the program hears that it was saved and
            // ends, taking its own ownership with it.
            XSetSelectionOwner(display, clipboard, window, CurrentTime);
            XSync(display, False);
            // A target with a side effect answers with an empty property of type NULL.
            XChangeProperty(display, request.requestor, property,
                            XInternAtom(display, "NULL", False), 32, PropModeReplace, nullptr, 0);
            reply(display, request, property);
        } else if (request.selection == clipboard && holding && request.target == targets) {
            const Atom offered[] = {targets, utf8};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(offered), 2);
            reply(display, request, property);
        } else if (request.selection == clipboard && holding && request.target == utf8) {
            XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(saved.data()),
                            static_cast<int>(saved.size()));
            reply(display, request, property);
        } else {
            reply(display, request, None);
        }
    }
}

int usage()
{
    std::fprintf(stderr, "usage: xprobe wait TITLE [TIMEOUT_MS] | run TITLE -- PROGRAM [ARGS...]"
                         " | close ID | grab ID FILE | resources TEXT | icons ID | class ID"
                         " | clipboard-manager | paste\n");
    return 2;
}

int run(Display *display, int argc, char *argv[])
{
    const std::string command = argv[1];
    if (command == "clipboard-manager") {
        return clipboardManager(display);
    }
    if (command == "paste") {
        return paste(display);
    }
    if (argc < 3) {
        return usage();
    }
    if (command == "close") {
        return closeWindow(display, std::strtoul(argv[2], nullptr, 0));
    }
    if (command == "grab" && argc > 3) {
        return grabWindow(display, std::strtoul(argv[2], nullptr, 0), argv[3]);
    }
    if (command == "icons") {
        return printIconSizes(display, std::strtoul(argv[2], nullptr, 0));
    }
    if (command == "class") {
        return printClass(display, std::strtoul(argv[2], nullptr, 0));
    }
    if (command == "resources") {
        return setResources(display, argv[2]);
    }
    if (command == "wait") {
        const int timeoutMs = argc > 3 ? std::atoi(argv[3]) : 10000;
        const Window window = waitMapped(display, argv[2], timeoutMs);
        if (!window) {
            return 1;
        }
        std::printf("%lu\n", window);
        return 0;
    }
    if (command == "run" && argc > 4 && std::strcmp(argv[3], "--") == 0) {
        const auto started = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[4], argv + 4);
            _exit(127);
        }
        const Window window = waitMapped(display, argv[2], 30000);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (!window) {
            return 1;
        }
        std::printf("%.1f %d %lu\n", ms, static_cast<int>(pid), window);
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        return usage();
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xprobe: cannot open display\n");
        return 1;
    }
    // Windows come and go while the tree is read (Wine makes short-lived ones): a request
    // on one that has gone fails, and its window counts as not found.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const int status = run(display, argc, argv);
    XCloseDisplay(display);
    return status;
}
