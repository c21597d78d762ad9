// Read before every C++ source of the bare-PC build: the C++ library's
// templates are instantiated where used, since no compiled C++ library is
// linked.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
