// fakeinput: keys and clicks for a KWin session, through its fake-input protocol, for the
// tests. It reads one command per line and answers "ok" once KWin has taken it, or "error":
//   key KEY...      press and release each key: X keysym names, "ctrl+a" holding ctrl
//   click X Y N     move to X,Y in the compositor's logical pixels and click N times
// One device for the whole session: the first key after a new device appears can be lost.
// Each key event is handled before the next is sent, as a hand types.

#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

org_kde_kwin_fake_input *fakeInput = nullptr;

void announced(void *, wl_registry *registry, uint32_t name, const char *interface,
               uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fakeInput = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}

void withdrawn(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {announced, withdrawn};

// The evdev code of the key that gives this keysym unshifted in the default keymap.
int evdevCode(xkb_keymap *keymap, const std::string &name)
{
    static const std::pair<const char *, const char *> modifiers[] = {
        {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
    std::string keysymName = name;
    for (const auto &[alias, real] : modifiers) {
        if (name == alias) {
            keysymName = real;
        }
    }
    const xkb_keysym_t wanted = xkb_keysym_from_name(keysymName.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol) {
        return -1;
    }
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t *syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == wanted) {
                return int(code) - 8;
            }
        }
    }
    return -1;
}

bool pressKeys(wl_display *display, xkb_keymap *keymap, std::istringstream &words)
{
    std::string key;
    while (words >> key) {
        std::vector<int> codes;
        std::stringstream parts(key);
        std::string part;
        while (std::getline(parts, part, '+')) {
            const int code = evdevCode(keymap, part);
            if (code < 0) {
                std::cerr << "fakeinput: no key gives " << part << '\n';
                return false;
            }
            codes.push_back(code);
        }
        for (const int code : codes) {
            org_kde_kwin_fake_input_keyboard_key(fakeInput, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_display_roundtrip(display);
        }
        for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
            org_kde_kwin_fake_input_keyboard_key(fakeInput, *code, WL_KEYBOARD_KEY_STATE_RELEASED);
            wl_display_roundtrip(display);
        }
    }
    return true;
}

bool click(std::istringstream &words)
{
    double x = 0;
    double y = 0;
    int count = 0;
    if (!(words >> x >> y >> count)) {
        return false;
    }
    org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_double(x),
                                                    wl_fixed_from_double(y));
    for (int i = 0; i < count; ++i) {
        org_kde_kwin_fake_input_button(fakeInput, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        org_kde_kwin_fake_input_button(fakeInput, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    }
    return true;
}

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::cerr << "fakeinput: no Wayland display\n";
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::cerr << "fakeinput: the compositor offers no fake input, version 4\n";
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "nocturo tests", "to type and click");

    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        std::cerr << "fakeinput: no keymap\n";
        return 1;
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        bool done = false;
        if (command == "key") {
            done = pressKeys(display, keymap, words);
        } else if (command == "click") {
            done = click(words);
        }
        // Answered once KWin has handled everything sent so far.
        done = done && wl_display_roundtrip(display) >= 0;
        std::cout << (done ? "ok" : "error") << std::endl;
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
