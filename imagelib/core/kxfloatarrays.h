#pragma once
// Comparisons of small float tables, as the engines' change tests and planners use them.

// 1 when some a[i] != b[i] for i < count; 0 otherwise (and for count <= 0).
int FloatArraysDiffer(const float* a, const float* b, int count);
// 1 when every a[i] == 0.0 for i < count (and for count <= 0); 0 otherwise.
int FloatArrayAllZero(const float* a, int count);
