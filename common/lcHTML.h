#pragma once
// Decoding of the HTML character references that the library server leaves in search parameters.
#include <string>
#include <string_view>

// Replaces &amp; &lt; &gt; &quot; and &#N; references. Any other "&" fails with ELVException
// "Invalid HTML encoded character (&x) at position N", N counted in UTF-16 units from 0.
std::string DecodeHTML(std::string_view text);
