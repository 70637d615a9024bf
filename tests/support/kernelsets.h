// Runs a test's body once with each kernel set that this build and CPU
// hold, from scalar (the reference) to the best, and leaves the best in use.
#pragma once

#include <gtest/gtest.h>

#include "conv/internal/dispatch.h"

namespace velloran::testutil {

template <typename Body>
void EachKernelSet(Body body) {
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        SCOPED_TRACE(std::string("kernel set ") + sjisconv::KernelSetName(set));
        ASSERT_TRUE(sjisconv::ForceKernelSet(set));
        body(set);
    }
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
}

}  // namespace velloran::testutil
