// The line reader, the tokeniser and the token layer, token spelling and
// output, comments, and the scratch-buffer pool that the lexer and the
// macro code share.
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/xmalloc.h"

// Line reader.

void _cpp_clean_line(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_get_fresh_line(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_process_line_notes(cpp_reader *, int) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_skip_block_comment(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

// The lexer keeps no process-wide tables of its own.
void _cpp_init_lexer() {}

// Tokeniser and token layer.

cpp_token *_cpp_lex_direct(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

const cpp_token *_cpp_lex_token(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

const cpp_token *cpp_peek_token(cpp_reader *, int) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_token *_cpp_temp_token(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

int _cpp_remaining_tokens_num_in_context(cpp_context *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_init_tokenrun(tokenrun *run, unsigned int count) {
  run->base = (cpp_token *)xmalloc(count * sizeof(cpp_token));
  run->limit = run->base + count;
  run->next = nullptr;
}

cpp_hashnode *_cpp_lex_identifier(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

int cpp_ideq(const cpp_token *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

int _cpp_equiv_tokens(const cpp_token *, const cpp_token *) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_token_fld_kind cpp_token_val_index(const cpp_token *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_force_token_locations(cpp_reader *, location_t) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_stop_forcing_token_locations(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_comment_table *cpp_get_comments(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

// Spelling and output.

unsigned int cpp_token_len(const cpp_token *) { fancy_abort(__FILE__, __LINE__, __func__); }

unsigned char *cpp_spell_token(cpp_reader *, const cpp_token *, unsigned char *, bool) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

unsigned char *cpp_token_as_text(cpp_reader *, const cpp_token *) { fancy_abort(__FILE__, __LINE__, __func__); }

unsigned char *_cpp_spell_ident_ucns(unsigned char *, cpp_hashnode *) { fancy_abort(__FILE__, __LINE__, __func__); }

const char *cpp_type2name(cpp_ttype, unsigned char) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_output_token(const cpp_token *, FILE *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_output_line(cpp_reader *, FILE *) { fancy_abort(__FILE__, __LINE__, __func__); }

unsigned char *cpp_output_line_to_string(cpp_reader *, const unsigned char *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

int cpp_avoid_paste(cpp_reader *, const cpp_token *, const cpp_token *) { fancy_abort(__FILE__, __LINE__, __func__); }

// Scratch buffers.  A buffer is one allocation: its data, then its record.

// The smallest buffer made, so that small requests share one.
static const std::size_t MIN_BUFF_SIZE = 8000;

// A free buffer is reused for a request of min_size only up to this size,
// so that small requests do not pin down large buffers.
static std::size_t buff_size_upper_bound(std::size_t min_size) { return min_size + min_size / 2 + MIN_BUFF_SIZE; }

static std::size_t extended_buff_size(const _cpp_buff *buff, std::size_t min_extra) {
  return BUFF_ROOM(buff) * 2 + min_extra;
}

// The record follows data rounded up to this, so that it is aligned.
static const std::size_t BUFF_ALIGN = 8;

static _cpp_buff *new_buff(std::size_t len) {
  if (len < MIN_BUFF_SIZE)
    len = MIN_BUFF_SIZE;
  len = (len + BUFF_ALIGN - 1) & ~(BUFF_ALIGN - 1);
  unsigned char *base = (unsigned char *)xmalloc(len + sizeof(_cpp_buff));
  _cpp_buff *result = (_cpp_buff *)(base + len);
  result->base = base;
  result->cur = base;
  result->limit = base + len;
  result->next = nullptr;
  return result;
}

void _cpp_release_buff(cpp_reader *pfile, _cpp_buff *buff) {
  _cpp_buff *end = buff;
  while (end->next)
    end = end->next;
  end->next = pfile->free_buffs;
  pfile->free_buffs = buff;
}

_cpp_buff *_cpp_get_buff(cpp_reader *pfile, std::size_t min_size) {
  _cpp_buff *result, **p;
  for (p = &pfile->free_buffs;; p = &(*p)->next) {
    if (*p == nullptr)
      return new_buff(min_size);
    result = *p;
    std::size_t size = (std::size_t)(result->limit - result->base);
    if (size >= min_size && size <= buff_size_upper_bound(min_size))
      break;
  }
  *p = result->next;
  result->next = nullptr;
  result->cur = result->base;
  return result;
}

_cpp_buff *_cpp_append_extend_buff(cpp_reader *pfile, _cpp_buff *buff, std::size_t min_extra) {
  std::size_t size = extended_buff_size(buff, min_extra);
  _cpp_buff *new_buff = _cpp_get_buff(pfile, size);
  buff->next = new_buff;
  std::memcpy(new_buff->base, buff->cur, BUFF_ROOM(buff));
  return new_buff;
}

void _cpp_extend_buff(cpp_reader *pfile, _cpp_buff **pbuff, std::size_t min_extra) {
  _cpp_buff *old_buff = *pbuff;
  std::size_t size = extended_buff_size(old_buff, min_extra);
  _cpp_buff *new_buff = _cpp_get_buff(pfile, size);
  new_buff->next = old_buff;
  std::memcpy(new_buff->base, old_buff->cur, BUFF_ROOM(old_buff));
  *pbuff = new_buff;
}

void _cpp_free_buff(_cpp_buff *buff) {
  for (_cpp_buff *next; buff; buff = next) {
    next = buff->next;
    std::free(buff->base);
  }
}

// len bytes from the buffer that *pbuff heads; a buffer with room goes in
// front of it when it has too little, and the old one stays chained behind.
static unsigned char *scratch_alloc(cpp_reader *pfile, _cpp_buff **pbuff, std::size_t len) {
  _cpp_buff *buff = *pbuff;
  unsigned char *result = buff->cur;
  if (len > (std::size_t)(buff->limit - result)) {
    buff = _cpp_get_buff(pfile, len);
    buff->next = *pbuff;
    *pbuff = buff;
    result = buff->cur;
  }
  buff->cur = result + len;
  return result;
}

unsigned char *_cpp_aligned_alloc(cpp_reader *pfile, std::size_t len) {
  return scratch_alloc(pfile, &pfile->a_buff, len);
}

unsigned char *_cpp_unaligned_alloc(cpp_reader *pfile, std::size_t len) {
  return scratch_alloc(pfile, &pfile->u_buff, len);
}

unsigned char *_cpp_commit_buff(cpp_reader *pfile, std::size_t size) {
  unsigned char *ptr = BUFF_FRONT(pfile->a_buff);
  if (pfile->hash_table->alloc_subobject) {
    unsigned char *copy = (unsigned char *)pfile->hash_table->alloc_subobject(size);
    std::memcpy(copy, ptr, size);
    return copy;
  }
  pfile->a_buff->cur += size;
  return ptr;
}
