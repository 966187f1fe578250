// The option hooks of the 64-bit PowerPC family.
#ifndef XOL_OPTIONS_COMMON_CONFIG_RS6000_RS6000_COMMON_H
#define XOL_OPTIONS_COMMON_CONFIG_RS6000_RS6000_COMMON_H

#include "options/common-target.h"

// Values of x_rs6000_current_abi.
enum rs6000_abi { ABI_NONE, ABI_AIX, ABI_ELFv2, ABI_V4, ABI_DARWIN };

// Masks of x_rs6000_isa_flags that the hooks use.
#define OPTION_MASK_64BIT 0x1LL
#define OPTION_MASK_MINIMAL_TOC 0x80000LL
#define OPTION_MASK_PPC_GFXOPT 0x100000000LL
#define OPTION_MASK_POWERPC64 0x400000000LL
#define OPTION_MASK_RELOCATABLE 0x4000000000LL

// Bits of x_rs6000_debug set by "-mdebug=".
#define MASK_DEBUG_STACK 0x1
#define MASK_DEBUG_ARG 0x2
#define MASK_DEBUG_REG 0x4
#define MASK_DEBUG_ADDR 0x8
#define MASK_DEBUG_COST 0x10
#define MASK_DEBUG_TARGET 0x20
#define MASK_DEBUG_BUILTIN 0x40
#define MASK_DEBUG_ALL 0x7f

bool rs6000_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded, location_t loc);
void rs6000_option_init_struct(xol_options *opts);
void rs6000_option_default_params(void);
bool rs6000_supports_split_stack(bool report, xol_options *opts);

extern const default_options rs6000_option_optimization_table[];

#endif
