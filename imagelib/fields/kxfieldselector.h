#pragma once
// The field selector taken by every interlaced-field operation. An image of height H holds two
// fields: the one holding the last row (rows H - 1, H - 3, ...) and the one holding row H - 2
// (rows H - 2, H - 4, ...). Selector 1 means progressive: no field work.
//
// Operations read the other selector values in one of two ways. The split and weave, the line
// doublers and the deinterlacer take 2 as the field of the last row and every other value as
// the field of row H - 2; the field copies, the interleave and the comb filter take 3 as the
// field of row H - 2 and every other value as the field of the last row.

enum KXSelectorReading {
    kKXSelector2IsLastField,
    kKXSelector3IsSecondLastField,
};

const int kKXProgressive = 1;
// The two selectors that name the same field in both readings.
const int kKXLastRowField = 2;
const int kKXSecondLastRowField = 3;

// How many rows above the last row the named field starts: 0 or 1.
inline int KXFieldOffset(int selector, KXSelectorReading reading)
{
    if (reading == kKXSelector2IsLastField) return selector == 2 ? 0 : 1;
    return selector == 3 ? 1 : 0;
}

// The first (highest-numbered) row of the field a selector names, and of the other field;
// rows of a field then run down in steps of 2 while they are >= 0. Below 0 for a field an
// image of that height does not have.
inline int KXFieldFirstRow(int selector, int height, KXSelectorReading reading)
{
    return height - 1 - KXFieldOffset(selector, reading);
}
inline int KXOtherFieldFirstRow(int selector, int height, KXSelectorReading reading)
{
    return height - 2 + KXFieldOffset(selector, reading);
}

// Row y of a half-height field sits in row 2y + 1 of its frame for selector 2 and in row 2y for
// every other selector (frames of an even height, where that is the named field).
inline int KXFieldRowInFrame(int selector, int fieldRow) { return 2 * fieldRow + (selector == 2 ? 1 : 0); }

// The neighbours a rebuilt row n takes its values from, in an image of height >= 2: the row
// above (n - 1, or n + 1 at the top) and the row below (n + 1, or n - 1 at the bottom).
inline int KXUpperNeighbour(int n) { return n - 1 < 0 ? n + 1 : n - 1; }
inline int KXLowerNeighbour(int n, int height) { return n + 1 > height - 1 ? n - 1 : n + 1; }
