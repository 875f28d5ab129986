#include <gtest/gtest.h>

#include <string>

#include "imagelib/mesh/kxmeshdispatch.h"
#include "tests/mesh/meshtest.h"

// Each family's table and identity run live beside the family's other tests.
namespace bilinear_test { extern const meshtest::KernelFamily kKernelFamily; }
namespace bilinear_accum_test { extern const meshtest::KernelFamily kKernelFamily; }
namespace nearest_test { extern const meshtest::KernelFamily kKernelFamily; }
namespace nearest_accum_test { extern const meshtest::KernelFamily kKernelFamily; }
namespace mip_test { extern const meshtest::KernelFamily kKernelFamily; }
namespace mip_accum_test { extern const meshtest::KernelFamily kKernelFamily; }

namespace kernelkeys_test
{

namespace {

class MeshWarpKernelFamily : public ::testing::TestWithParam<const meshtest::KernelFamily*> {};

// Every kernel of a family is found by its key (source type, target type, channels), in the order
// of the family's table, under its name; another family's key finds another kernel; and the
// kernel draws what its family draws.
TEST_P(MeshWarpKernelFamily, EveryKernelIsReachedByItsKeyAndDrawsTheIdentity)
{
    const meshtest::KernelFamily& f = *GetParam();
    std::size_t k = 0;
    for (int s : meshtest::kTypes)
        for (int d : meshtest::kTypes)
            for (int n = 4; n >= 1; --n, ++k) {
                const std::string name = meshtest::KernelName(s, d, n);
                ASSERT_LT(k, f.size);
                EXPECT_EQ(name, f.table[k].name);
                EXPECT_EQ(MeshWarpFindKernel(f.sampling, f.rule, s, d, n), f.table[k].kernel) << name;
                if (f.hasOther) {
                    EXPECT_NE(MeshWarpFindKernel(f.otherSampling, f.otherRule, s, d, n), f.table[k].kernel) << name;
                }
                f.draws(s, d, n, k, name);
                if (::testing::Test::HasFatalFailure()) return;
            }
    EXPECT_EQ(k, f.size);
}

INSTANTIATE_TEST_SUITE_P(Families, MeshWarpKernelFamily,
                         ::testing::Values(&bilinear_test::kKernelFamily, &bilinear_accum_test::kKernelFamily,
                                           &nearest_test::kKernelFamily, &nearest_accum_test::kKernelFamily,
                                           &mip_test::kKernelFamily, &mip_accum_test::kKernelFamily),
                         [](const ::testing::TestParamInfo<const meshtest::KernelFamily*>& info) {
                             return std::string(info.param->name);
                         });

}  // namespace

}  // namespace kernelkeys_test
