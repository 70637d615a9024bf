#include "textfile/utf8lines.h"

#include "conv/utf8walks.h"

namespace velloran::report {

std::size_t FirstMaybeUtf8Line(std::string_view text) {
    return sjisconv::FirstMaybeUtf8Line(text.data(), text.size());
}

std::size_t ChunkUtf8Look::operator()(std::string_view chunk) {
    if (chunk.empty()) return 0;
    std::size_t from = 0;
    if (!lineStart_) {
        from = chunk.find_first_of("\r\n");
        from = from == std::string_view::npos ? chunk.size() : from + 1;
    }
    lineStart_ = chunk.back() == '\r' || chunk.back() == '\n';
    return from + FirstMaybeUtf8Line(chunk.substr(from));
}

}  // namespace velloran::report
