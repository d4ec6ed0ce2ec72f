/* customization/parse_flag.h - how a settings text reads as a flag. */
#ifndef ATTRPLUG_CUSTOMIZATION_PARSE_FLAG_H
#define ATTRPLUG_CUSTOMIZATION_PARSE_FLAG_H

/* 1 when pszText is not null and starts with '1', 'Y' or 'y'; else 0. */
int ParseFlag(const char *pszText);

#endif
