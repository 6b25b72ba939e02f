// JPEG posters: libjpeg reads the file at a reduced DCT scale, into its own
// YCbCr planes where the file's sampling allows (the resizer converts them
// at the target's size), else into RGB with the library's upsampling.
#include <cstdio>

// libjpeg's header needs the standard types declared before it.
#include <csetjmp>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/poster_decoded.h"

namespace nuvelta::poster_detail {

namespace jpeg_reading {

struct JpegErrors {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  std::string message;
  int max_scans = 0;
};

std::string jpeg_message(j_common_ptr info) {
  std::array<char, JMSG_LENGTH_MAX> text{};
  (*info->err->format_message)(info, text.data());
  return text.data();
}

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (errors->message.empty()) errors->message = jpeg_message(info);
  std::longjmp(errors->jump, 1);
}

void jpeg_on_message(j_common_ptr info, int level) {
  // A file that ends early is padded by the library with a warning; such a
  // picture is incomplete, so it is refused like any other damage. Other
  // warnings (stray bytes between markers) are tolerated.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->message = "the JPEG data ends early: " + jpeg_message(info);
    std::longjmp(errors->jump, 1);
  }
}

void jpeg_on_progress(j_common_ptr info) {
  if (info->is_decompressor == 0) return;
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (errors->max_scans > 0 && decompress->input_scan_number > errors->max_scans) {
    errors->message =
        "the progressive JPEG has more than " + std::to_string(errors->max_scans) + " scans";
    std::longjmp(errors->jump, 1);
  }
}

// The state that must survive a longjmp lives outside the function that
// calls setjmp.
struct JpegJob {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  jpeg_progress_mgr progress{};
  JpegPlan plan;
  Decoded out;
  bool created = false;
  std::array<std::vector<JSAMPROW>, 3> rows;

  explicit JpegJob(const PosterImageLimits& limits) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_on_message;
    errors.max_scans = limits.max_jpeg_scans;
    progress.progress_monitor = jpeg_on_progress;
  }
  ~JpegJob() {
    if (created) jpeg_destroy_decompress(&info);
  }
  JpegJob(const JpegJob&) = delete;
  JpegJob& operator=(const JpegJob&) = delete;
};

std::uint64_t round_up(std::uint64_t value, std::uint64_t step) {
  return (value + step - 1) / step * step;
}

// log2 of `ratio` when it is 1, 2 or 4, else -1.
int shift_of(unsigned ratio) {
  switch (ratio) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
  }
}

bool at_least(JDIMENSION side, double want) {
  return static_cast<double>(side) >= want;
}

// With the scale set in `info`: the colour planes' size relative to the
// luma as powers of two, or false when they are not whole powers of two.
bool chroma_shifts(const jpeg_decompress_struct& info, int& shift_x, int& shift_y) {
  const jpeg_component_info* comp = info.comp_info;
  const auto across_luma = static_cast<unsigned>(comp[0].h_samp_factor * comp[0].DCT_scaled_size);
  const auto across_chroma =
      static_cast<unsigned>(comp[1].h_samp_factor * comp[1].DCT_scaled_size);
  const auto down_luma = static_cast<unsigned>(comp[0].v_samp_factor * comp[0].DCT_scaled_size);
  const auto down_chroma = static_cast<unsigned>(comp[1].v_samp_factor * comp[1].DCT_scaled_size);
  if (across_chroma == 0 || down_chroma == 0 || across_luma % across_chroma != 0 ||
      down_luma % down_chroma != 0 || comp[1].DCT_scaled_size != comp[2].DCT_scaled_size) {
    return false;
  }
  shift_x = shift_of(across_luma / across_chroma);
  shift_y = shift_of(down_luma / down_chroma);
  return shift_x >= 0 && shift_y >= 0;
}

// Whether the file's own planes can go to the resizer: YCbCr, both colour
// planes sampled alike, the luma at the highest sampling.
bool planes_usable(const jpeg_decompress_struct& info) {
  if (info.num_components != 3 || info.jpeg_color_space != JCS_YCbCr) return false;
  const jpeg_component_info* comp = info.comp_info;
  return comp[1].h_samp_factor == comp[2].h_samp_factor &&
         comp[1].v_samp_factor == comp[2].v_samp_factor &&
         comp[0].h_samp_factor == info.max_h_samp_factor &&
         comp[0].v_samp_factor == info.max_v_samp_factor;
}

void set_scale(jpeg_decompress_struct& info, unsigned scale) {
  info.scale_num = scale;
  info.scale_denom = 8;
  jpeg_calc_output_dimensions(&info);
}

// Whether every plane at the scale set in `info` is at least `want_w` x
// `want_h` (the resizer then only shrinks them), and their sizes relative
// to the luma are whole powers of two, put into the plan.
bool planes_fit(const jpeg_decompress_struct& info, int want_w, int want_h, JpegPlan& plan) {
  for (int c = 0; c < 3; ++c) {
    if (!at_least(info.comp_info[c].downsampled_width, want_w) ||
        !at_least(info.comp_info[c].downsampled_height, want_h)) {
      return false;
    }
  }
  return chroma_shifts(info, plan.chroma_shift_x, plan.chroma_shift_y);
}

// Whether every component is sampled alike: the library then scales them
// all by the same DCT scale, with nothing to upsample.
bool uniform_sampling(const jpeg_decompress_struct& info) {
  for (int c = 0; c < info.num_components; ++c) {
    if (info.comp_info[c].h_samp_factor != info.max_h_samp_factor ||
        info.comp_info[c].v_samp_factor != info.max_v_samp_factor) {
      return false;
    }
  }
  return true;
}

// For a poster of `want_w` x `want_h`: the file's planes at the smallest of
// the scales whose luma keeps the margin and whose planes all fit (or at
// the full size, when they fit there); else RGB from the library, at the
// smallest scale that keeps the margin when the components are sampled
// alike, and at the full size when the library would upsample colour
// planes of a reduced scale, which it does out of line for some samplings.
void choose_for_poster(JpegJob& job, int want_w, int want_h) {
  jpeg_decompress_struct& info = job.info;
  JpegPlan& plan = job.plan;
  const double margin_w = kJpegScaleMargin * want_w;
  const double margin_h = kJpegScaleMargin * want_h;
  if (planes_usable(info)) {
    info.raw_data_out = TRUE;
    info.out_color_space = JCS_YCbCr;
    for (const unsigned m : kJpegScales) {
      set_scale(info, m);
      const bool margin = at_least(info.comp_info[0].downsampled_width, margin_w) &&
                          at_least(info.comp_info[0].downsampled_height, margin_h);
      if ((margin || m == 8) && planes_fit(info, want_w, want_h, plan)) {
        plan.planes = true;
        plan.scale = m;
        return;
      }
    }
    info.raw_data_out = FALSE;
  }
  info.out_color_space = JCS_RGB;
  unsigned chosen = 8;
  if (uniform_sampling(info)) {
    for (const unsigned m : kJpegScales) {
      set_scale(info, m);
      if (at_least(info.output_width, margin_w) && at_least(info.output_height, margin_h)) {
        chosen = m;
        break;
      }
    }
  }
  set_scale(info, chosen);
  plan.scale = chosen;
}

// For a picture at least `want_w` x `want_h` (zero: full size): RGB at the
// smallest scale M/8 that gets there. Only the scales whose chroma lines up
// with the luma are used: at 3/8, 5/8 and 7/8 the library's upsampled
// colour planes come out visibly shifted.
void choose_rgb(JpegJob& job, int want_w, int want_h) {
  jpeg_decompress_struct& info = job.info;
  info.out_color_space = JCS_RGB;
  unsigned chosen = 8;
  if (want_w > 0 && want_h > 0) {
    for (const unsigned m : {1U, 2U, 4U, 6U}) {
      set_scale(info, m);
      if (at_least(info.output_width, want_w) && at_least(info.output_height, want_h)) {
        chosen = m;
        break;
      }
    }
  }
  set_scale(info, chosen);
  job.plan.scale = chosen;
}

// What the chosen way of reading takes: the picture or planes, all the
// coefficients for a file read in several scans, the library's rows.
void count_memory(JpegJob& job) {
  const jpeg_decompress_struct& info = job.info;
  JpegPlan& plan = job.plan;
  plan.buffered = info.progressive_mode != 0 || info.comps_in_scan < info.num_components;
  std::uint64_t coefficients = 0;
  std::uint64_t picture = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    // Blocks of 64 coefficients of two bytes, the block rows and columns
    // rounded up to whole sampling units, as the library keeps them.
    coefficients += round_up(comp.width_in_blocks, static_cast<unsigned>(comp.h_samp_factor)) *
                    round_up(comp.height_in_blocks, static_cast<unsigned>(comp.v_samp_factor)) *
                    DCTSIZE2 * sizeof(JCOEF);
    if (plan.planes) {
      const std::uint64_t written_w =
          std::uint64_t{comp.width_in_blocks} * static_cast<unsigned>(comp.DCT_scaled_size);
      const std::uint64_t lines =
          static_cast<std::uint64_t>(comp.v_samp_factor) * static_cast<unsigned>(comp.DCT_scaled_size);
      picture += aligned_stride(std::max<std::uint64_t>(comp.downsampled_width, written_w)) *
                 info.total_iMCU_rows * lines;
    }
  }
  plan.picture_width = plan.planes ? info.comp_info[0].downsampled_width : info.output_width;
  plan.picture_height = plan.planes ? info.comp_info[0].downsampled_height : info.output_height;
  if (!plan.planes) picture = std::uint64_t{info.output_width} * info.output_height * 3;
  plan.coefficient_bytes = plan.buffered ? coefficients : 0;
  plan.picture_bytes = picture;
  // A row of sampling units of every component, twice over for the
  // upsampler's context, at the file's full width.
  plan.library_bytes = std::uint64_t{info.image_width} * DCTSIZE *
                       static_cast<unsigned>(info.max_v_samp_factor) *
                       static_cast<unsigned>(std::max(1, info.num_components)) * 2;
}

// Reads the header and settles the scale and the output: for a poster of
// `want_w` x `want_h` when `poster`, else RGB at least that size.
bool plan_job(JpegJob& job, std::string_view bytes, const PosterImageLimits& limits, int want_w,
              int want_h, bool poster) {
  if (setjmp(job.errors.jump) != 0) return false;
  jpeg_create_decompress(&job.info);
  job.created = true;
  // Set after creation, which clears everything but the error handler.
  job.info.progress = &job.progress;
  jpeg_mem_src(&job.info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&job.info, TRUE);
  job.plan.width = job.info.image_width;
  job.plan.height = job.info.image_height;
  job.plan.progressive = job.info.progressive_mode != 0;
  job.errors.message = check_size(job.info.image_width, job.info.image_height, limits);
  if (!job.errors.message.empty()) return false;
  if (job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK) {
    job.errors.message = "CMYK JPEG images are not supported";
    return false;
  }
  if (poster) {
    choose_for_poster(job, want_w, want_h);
  } else {
    choose_rgb(job, want_w, want_h);
  }
  count_memory(job);
  // The library may keep no more than that in its own arrays: a file that
  // would take more fails before they are allocated.
  job.info.mem->max_memory_to_use =
      static_cast<long>(job.plan.coefficient_bytes + job.plan.library_bytes + kJpegLibrarySlack);
  return true;
}

std::string failure_text(const JpegJob& job) {
  return job.errors.message.empty() ? "the JPEG image cannot be decoded"
                                    : "JPEG: " + job.errors.message;
}

bool read_rgb(JpegJob& job) {
  if (setjmp(job.errors.jump) != 0) return false;
  if (!job.out.allocate(static_cast<int>(job.info.output_width),
                        static_cast<int>(job.info.output_height))) {
    job.errors.message = "out of memory";
    return false;
  }
  // A progressive file is read whole here, scan by scan.
  jpeg_start_decompress(&job.info);
  while (job.info.output_scanline < job.info.output_height) {
    JSAMPROW row = job.out.row(static_cast<int>(job.info.output_scanline));
    if (jpeg_read_scanlines(&job.info, &row, 1) != 1) {
      job.errors.message = "the JPEG data ends early";
      return false;
    }
  }
  jpeg_finish_decompress(&job.info);
  return true;
}

// The YCbCr planes as the file holds them, at the planned scale, without
// the library's upsampling and colour conversion. Every plane is written
// to whole blocks, so that a luma rounded up to the colour sampling is
// still decoded data.
bool read_planes(JpegJob& job) {
  if (setjmp(job.errors.jump) != 0) return false;
  jpeg_decompress_struct& info = job.info;
  jpeg_start_decompress(&info);
  const jpeg_component_info* comp = info.comp_info;
  Decoded& out = job.out;
  out.layout = Decoded::Layout::YCbCr;
  out.width = static_cast<int>(comp[0].downsampled_width);
  out.height = static_cast<int>(comp[0].downsampled_height);
  out.chroma_shift_x = job.plan.chroma_shift_x;
  out.chroma_shift_y = job.plan.chroma_shift_y;
  out.extent_w = static_cast<double>(info.image_width) * job.plan.scale / 8.0;
  out.extent_h = static_cast<double>(info.image_height) * job.plan.scale / 8.0;
  const unsigned imcu_rows = info.total_iMCU_rows;
  for (std::size_t c = 0; c < 3; ++c) {
    const jpeg_component_info& component = comp[c];
    const auto lines = static_cast<unsigned>(component.v_samp_factor * component.DCT_scaled_size);
    const auto written_w = static_cast<std::size_t>(component.width_in_blocks) *
                           static_cast<std::size_t>(component.DCT_scaled_size);
    const auto written_h = static_cast<std::size_t>(component.height_in_blocks) *
                           static_cast<std::size_t>(component.DCT_scaled_size);
    Plane& plane = out.planes[c];
    if (!plane.allocate(static_cast<int>(component.downsampled_width),
                        static_cast<int>(imcu_rows * lines), written_w)) {
      job.errors.message = "out of memory";
      return false;
    }
    plane.height = static_cast<int>(component.downsampled_height);
    plane.written_width = static_cast<int>(written_w);
    plane.written_height = static_cast<int>(written_h);
    job.rows[c].resize(lines);
  }
  const auto lines_per_call =
      static_cast<JDIMENSION>(info.max_v_samp_factor * info.min_DCT_scaled_size);
  for (unsigned imcu = 0; imcu < imcu_rows && info.output_scanline < info.output_height; ++imcu) {
    std::array<JSAMPARRAY, 3> planes{};
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t lines = job.rows[c].size();
      for (std::size_t r = 0; r < lines; ++r) {
        job.rows[c][r] = out.planes[c].data.get() + out.planes[c].stride * (imcu * lines + r);
      }
      planes[c] = job.rows[c].data();
    }
    if (jpeg_read_raw_data(&info, planes.data(), lines_per_call) == 0) {
      job.errors.message = "the JPEG data ends early";
      return false;
    }
  }
  if (info.output_scanline < info.output_height) {
    job.errors.message = "the JPEG data ends early";
    return false;
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace jpeg_reading

JpegPlan plan_jpeg(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                   int want_h) {
  auto job = std::make_unique<jpeg_reading::JpegJob>(limits);
  if (!jpeg_reading::plan_job(*job, bytes, limits, want_w, want_h, true)) {
    job->plan.error = jpeg_reading::failure_text(*job);
  }
  return job->plan;
}

Decoded decode_jpeg(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                    int want_h, bool poster) {
  auto job = std::make_unique<jpeg_reading::JpegJob>(limits);
  if (!jpeg_reading::plan_job(*job, bytes, limits, want_w, want_h, poster)) {
    return failed(jpeg_reading::failure_text(*job));
  }
  const bool read = job->plan.planes ? jpeg_reading::read_planes(*job) : jpeg_reading::read_rgb(*job);
  if (!read) return failed(jpeg_reading::failure_text(*job));
  return std::move(job->out);
}

}  // namespace nuvelta::poster_detail
