// SPDX-License-Identifier: MIT
// The board of the spectators' page as SVG, drawn from the same tables and colours as the
// client's board, so that a change of either shows on both.
#pragma once

#include <string>

namespace zb::web {

// The fixed part of the board: the colours' marks as symbols, the white square, its 72 fields
// (a coloured one with its colour's mark), an empty layer for the pieces and the hidden result
// box. Every measure and text the pages' scripts draw by (the pieces' look and glide, the track,
// the place labels) comes with it as data attributes, so that the scripts hold none of their own.
std::string brett_svg();

// The four player colours and their marks as data attributes (` data-farbe-gelb="rgb(241,196,15)"
// data-marke-gelb="M0,-8 ..."` ...), for an element whose script colours seats and pieces.
std::string farb_attribute();

} // namespace zb::web
