// A line report whose warnings are printed as sjisconv prints them
// ("NAME:LINE: warning: TEXT") and handed to out as text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "cli/report.h"
#include "textfile/linereport.h"

template <typename Out>
velloran::report::FileReport::Output Printed(std::string name, Out out) {
    return [name = std::move(name), out = std::move(out)](
               std::uint64_t line, const velloran::report::Warning& warning) mutable {
        out(velloran::cli::FormatWarning(name, line, warning));
    };
}
