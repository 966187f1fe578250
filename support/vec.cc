// The growth policy of the vectors and their allocation statistics.

#include "support/vec.h"

#include <cstdio>
#include <cstdlib>

vnull vNULL;

void vec_checking_failed(const char *expr, const char *file, int line, const char *function) {
  std::fprintf(stderr, "%s:%d: vector check '%s' failed in %s\n", file, line, expr, function);
  std::abort();
}

// Starting from 0 the capacities run 4, 8, 16, 24, 36. ALLOC comes from a 31-bit field, so adding
// half of it cannot overflow 32 bits; the result may still exceed MAX_ALLOC, which
// calculate_allocation clamps.
unsigned vec_prefix::calculate_allocation_1(unsigned alloc, unsigned desired) {
  if (alloc == 0)
    alloc = 4;
  else if (alloc < 16)
    // Small vectors double.
    alloc *= 2;
  else
    // Larger ones grow by half, which keeps pushes amortised constant with
    // less slack.
    alloc += alloc / 2;
  // One step may not cover a large reserve: 16 grows to 24, but a DESIRED of 40 gives 40.
  if (alloc < desired)
    alloc = desired;
  return alloc;
}

mem_alloc_description<vec_usage> &vec_mem_desc(void) {
  static mem_alloc_description<vec_usage> desc;
  return desc;
}

namespace {
// The statistics exist from start-up on, as the rest of the program
// expects; first use may come earlier still.
struct vec_mem_desc_init {
  vec_mem_desc_init() { vec_mem_desc(); }
} vec_mem_desc_initialized;
}  // namespace

void vec_prefix::register_overhead(void *ptr, std::size_t elements, std::size_t element_size, const char *file,
                                   int line, const char *function) {
  mem_alloc_description<vec_usage> &desc = vec_mem_desc();
  // The site's descriptor is set up before the bytes are charged, and the usage returned by that
  // charge then takes the element counts.
  desc.register_descriptor(ptr, VEC_ORIGIN, false, file, line, function);
  vec_usage *usage = desc.register_instance_overhead(elements * element_size, ptr);
  usage->m_element_size = element_size;
  usage->m_items += elements;
  // The peak only rises; release_overhead lowers m_items and leaves it alone.
  if (usage->m_items_peak < usage->m_items)
    usage->m_items_peak = usage->m_items;
}

void vec_prefix::release_overhead(void *ptr, std::size_t size, std::size_t elements, bool in_dtor,
                                  const char *file, int line, const char *function) {
  mem_alloc_description<vec_usage> &desc = vec_mem_desc();
  // A block with no descriptor yet is attributed to the releasing site first, so that the release
  // has a usage to work on.
  if (!desc.contains_descriptor_for_instance(ptr))
    desc.register_descriptor(ptr, VEC_ORIGIN, false, file, line, function);
  vec_usage *usage = desc.release_instance_overhead(ptr, size, in_dtor);
  // ELEMENTS must match the count given at registration, or the site's item balance stays off.
  usage->m_items -= elements;
}

namespace {

// Values from 10240 on are shown in KiB, from 10485760 on in MiB.
unsigned long size_amount(std::size_t x) {
  // The thresholds must stay equal to those in size_label, which supplies the unit. The shift
  // rounds down: 10239 prints as is, 12000 as 11k.
  if (x < 10 * 1024)
    return (unsigned long)x;
  if (x < 10 * 1024 * 1024)
    return (unsigned long)(x >> 10);
  return (unsigned long)(x >> 20);
}

char size_label(std::size_t x) {
  if (x < 10 * 1024)
    return ' ';
  if (x < 10 * 1024 * 1024)
    return 'k';
  return 'M';
}

// A share of an empty total is 0.
double get_percent(std::size_t nominator, std::size_t denominator) {
  // The guard keeps 0/0 from printing as a NaN when nothing is left allocated.
  return denominator == 0 ? 0.0 : (double)nominator * 100.0 / (double)denominator;
}

void print_dash_line(void) {
  for (int i = 0; i < 140; i++)
    std::fputc('-', stderr);
  std::fputc('\n', stderr);
}

}  // namespace

void dump_vec_loc_statistics(void) {
  std::fputc('\n', stderr);

  unsigned length;
  mem_list_entry *list = vec_mem_desc().get_list(VEC_ORIGIN, &length);

  // The totals need their own pass, because every row prints its share of them. Peaks are not
  // summed: sites can peak at different times.
  vec_usage total;
  for (unsigned i = 0; i < length; i++) {
    const vec_usage *u = static_cast<const vec_usage *>(list[i].m_usage);
    total.m_allocated += u->m_allocated;
    total.m_times += u->m_times;
    total.m_items += u->m_items;
  }

  print_dash_line();
  std::fprintf(stderr, "%-48s %10s%11s%16s%10s%17s%11s\n", "Heap vectors", "sizeof(T)", "Leak", "Peak", "Times",
               "Leak items", "Peak items");
  print_dash_line();

  // Smallest leak first.
  for (unsigned i = length; i-- > 0;) {
    const vec_usage *u = static_cast<const vec_usage *>(list[i].m_usage);
    char site[4096];
    list[i].m_location->to_string(site, sizeof site);
    // Item counts and byte amounts share the same scaling, so 20480 leaked items read as 20k. The
    // casts match the %lu conversions.
    std::fprintf(stderr, "%-48s %10lu%10lu%c:%4.1f%%%9lu%c%10lu:%4.1f%%%10lu%c%10lu%c\n", site,
                 (unsigned long)u->m_element_size, size_amount(u->m_allocated), size_label(u->m_allocated),
                 get_percent(u->m_allocated, total.m_allocated), size_amount(u->m_peak), size_label(u->m_peak),
                 (unsigned long)u->m_times, get_percent(u->m_times, total.m_times), size_amount(u->m_items),
                 size_label(u->m_items), size_amount(u->m_items_peak), size_label(u->m_items_peak));
  }

  print_dash_line();
  // Five letters plus width 64 end at column 69, where the leak amounts of the rows end (48 + 1 +
  // 10 + 10).
  std::fprintf(stderr, "%s%64lu%c%25lu%c%16lu%c\n", "Total", size_amount(total.m_allocated),
               size_label(total.m_allocated), size_amount(total.m_times), size_label(total.m_times),
               size_amount(total.m_items), size_label(total.m_items));
  print_dash_line();
  std::fputc('\n', stderr);

  // The array from get_list is released here, after the last row has used it.
  std::free(list);
}
