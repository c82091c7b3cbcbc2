#pragma once
// Searching Shift_JIS text for byte strings that begin on a character boundary, never on a
// trail byte, and counting characters. Shared by CStr and the split operations of CTokenStr.

struct SearchNeedle {
    const char* bytes;
    int length;
};

struct BoundaryMatch {
    int offset = -1;  // byte offset of the match
    int needle = -1;  // index of the needle that matched
};

// Looks in text[from, length) for the earliest boundary where one of the needles begins; at one
// boundary the needle listed first wins. An empty needle matches at once. Returns false when no
// needle occurs. `from` must itself be a character boundary.
bool FindAtBoundary(const char* text, int length, int from, const SearchNeedle* needles, int count, BoundaryMatch& match);

// Characters in text[from, to), from being a boundary; a lead byte cut off at `to` counts as one.
int CountChars(const char* text, int from, int to);
