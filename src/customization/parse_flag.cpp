/* customization/parse_flag.cpp - how a settings text reads as a flag. */
#include "customization/parse_flag.h"

int ParseFlag(const char *pszText) {
    if (pszText == nullptr)
        return 0;
    char c = pszText[0];
    return (c == '1' || c == 'Y' || c == 'y') ? 1 : 0;
}
