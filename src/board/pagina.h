#pragma once
// The board's page: plain HTML, its style and a little script, served by the board
// itself. The script writes every text from the data with textContent, never as
// markup.

#include <string_view>

namespace quadro {

extern const std::string_view kPaginaHtml;
extern const std::string_view kPaginaCss;
extern const std::string_view kPaginaJs;

}  // namespace quadro
