#pragma once
// The numeric edit's rules belong to the view's layer (ui/num_edit.h), where the
// window can reach them; this name stays for code that still knows them as the
// connection module's. New code includes ui/num_edit.h.

#include "ui/num_edit.h"

namespace connection {

using ui::kSeparadorDecimal;
using ui::kSeparadorMilhar;
using ui::NumEditTexto;
using ui::TNumEdit;

}  // namespace connection
