#pragma once
// The wildcards of a name looked up by sizr: '*' is any run of characters,
// none included, '?' exactly one; every other character stands for itself,
// byte for byte.

// True when the whole name matches the whole pattern.
inline bool matches_wildcards(const char* name, const char* pattern)
{
    // The last '*' seen is the only point to come back to, which keeps the
    // match linear in practice.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}
