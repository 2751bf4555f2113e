/* ZUB3_API marks what libzub3 exports; everything else in it is hidden. */
#ifndef ZUB3_EXPORT_H
#define ZUB3_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define ZUB3_API __attribute__((visibility("default")))
#else
#define ZUB3_API
#endif

#endif
