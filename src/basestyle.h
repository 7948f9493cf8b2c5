#ifndef NOCTURO_BASESTYLE_H
#define NOCTURO_BASESTYLE_H

namespace nocturo {

// The style sheet is drawn on top of one base style per platform; a desktop's own style
// under it cuts off or hides parts of the window.

// Whether the command line names a style with the toolkit's own -style option, which
// stays the user's choice. Call before the application object takes its options out.
bool styleChosenOnCommandLine(int argc, char **argv);

// Sets the platform's base style and its palette for the whole application.
void applyBaseStyle();

} // namespace nocturo

#endif // NOCTURO_BASESTYLE_H
