#include "imagelib/mesh/kxmeshwarp.h"

MeshWarpContext::MeshWarpContext()
    : source(nullptr),
      target(nullptr),
      mipMap(nullptr),
      lodImage(nullptr),
      vectorField(nullptr),
      countImage(nullptr),
      fieldWidth(0),
      fieldHeight(0),
      targetHeight(0),
      targetWidth(0),
      sourceWidth(0),
      sourceHeight(0),
      accumulate(0),
      sampling(1),
      roundingBias(0.0f)
{
}
