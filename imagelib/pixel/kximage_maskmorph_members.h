// Morphology of 8-bit masks (mask_rules.cpp, mask_morphology.cpp): rule-driven grow, threshold
// dilations and the border replication for masks.
void GrowMaskByRule(const KXImage* src, int rule);
int DilateMask(int n);
int DilateMaskFeathered(int n);
void ExtendMaskEdges(int columns, int rows);
