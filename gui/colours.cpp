/*
 * Generates one accessor per colour; its local static is built on the first call, not at program
 * start, and later calls return a reference to the same object.
 */
#include "gui/colours.h"

namespace voka {
namespace colours {

#define VOKA_COLOUR(name, r, g, b)          \
    const wxColour& name() {                \
        static const wxColour c(r, g, b);   \
        return c;                           \
    }

VOKA_COLOUR(LightRed, 255, 130, 130)
VOKA_COLOUR(Yellow, 255, 230, 90)
VOKA_COLOUR(LightBlue, 140, 215, 240)
VOKA_COLOUR(White, 255, 255, 255)
VOKA_COLOUR(Green, 0, 160, 0)
VOKA_COLOUR(Red, 255, 0, 0)
VOKA_COLOUR(Grey, 171, 171, 171)
VOKA_COLOUR(Orange, 255, 102, 0)
VOKA_COLOUR(Black, 0, 0, 0)

#undef VOKA_COLOUR

}  // namespace colours
}  // namespace voka
