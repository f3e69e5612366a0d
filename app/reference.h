// Product reference parsing: the product ID from what the user typed into 编辑框1.
#pragma once
#include "build_settings.h"
#include "text_types.h"

// The parser's value for "no ID found"; callers compare with it byte for byte.
inline constexpr const char* failure_text = "假";
// JD item links carry the ID behind the JD item-page host and "/".
inline constexpr const char* jd_item_marker = VORLIX_JD_ITEM_HOST "/";

// True when the reference reads as a plain number: rendered with "%.13g" it gives back exactly
// the reference. A whole number of up to 13 digits without sign, leading zero or blank passes.
bool is_bare_product_id(const Text& reference);

// True when the product ID can be used: it is not failure_text, and it forms both an address and
// a single folder name. One holding a separator (a pasted "id=..\..\x") could put the pictures
// anywhere; one ending inside a two-byte character would take the separator after it as its trail
// byte; a blank or a control character cannot form an address.
bool is_usable_product_id(const Text& product_id);

// The product ID of a link, or failure_text. Mode "AL" (Tmall, Taobao): the first "id" pair of the
// query behind the first "?". Mode "JD": the text behind the JD item marker up to ".htm". Any other
// mode finds nothing.
Text parse_product_reference(const Text& reference, const Text& mode);
