// Difference limiting (limit_difference.cpp): every value farther than a limit from the
// reference value at the same place is moved onto the edge of the band reference +/- limit.
void LimitDifference(const KXImage* reference, const KXImage* amountMap, float amount);
void LimitDifferenceMasked(const KXImage* reference, const KXImage* amountMap, const KXImage* mask, float amount);
void LimitDifferenceColor(const KXImage* reference, const KXImage* map, float amount);
