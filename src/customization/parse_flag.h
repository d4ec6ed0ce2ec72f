/* customization/parse_flag.h - how a settings text reads as a flag. */
#ifndef ATTRPLUG_CUSTOMIZATION_PARSE_FLAG_H
#define ATTRPLUG_CUSTOMIZATION_PARSE_FLAG_H

/* 1 when pszText is not null and starts with '1', 'Y' or 'y'; else 0. */
inline int ParseFlag(const char *pszText) {
    if (pszText == nullptr)
        return 0;
    char c = pszText[0];
    return (c == '1' || c == 'Y' || c == 'y') ? 1 : 0;
}

#endif
