/*
 * Builds the SPA pods a PipeWire video stream negotiates with, and reads back what was agreed and
 * what each buffer reports. The stream offers the format pods when it connects, parses the chosen
 * format with vqr_pw_parse_format and checks it with vqr_pw_format_is_ours. It then answers with
 * buffer pods sized from that format, and vqr_pw_damage reads each delivered buffer's damage
 * metadata. Each builder writes into the caller's byte buffer, and the returned pods point into
 * it.
 */
#include "platform/portal/pipewire_params.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

int vqr_pw_format_params(uint8_t* buf, size_t size, const struct spa_pod** params) {
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, (uint32_t)size);
  const struct spa_rectangle def = SPA_RECTANGLE(1920, 1080);
  const struct spa_rectangle min = SPA_RECTANGLE(1, 1);
  const struct spa_rectangle max = SPA_RECTANGLE(16384, 16384);
  const struct spa_fraction rate = SPA_FRACTION(30, 1);
  const struct spa_fraction rate_min = SPA_FRACTION(0, 1);
  const struct spa_fraction rate_max = SPA_FRACTION(60, 1);
  /* In an enum choice the first value is the default and the rest are the alternatives, so BGRx
     appears twice and the count of 3 covers all three values. */
  params[0] = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                             SPA_VIDEO_FORMAT_BGRA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&def, &min, &max),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &rate_min, &rate_max));
  return params[0] != NULL ? 1 : 0;
}

int vqr_pw_buffer_params(uint8_t* buf, size_t size, int32_t width, int32_t height,
                         const struct spa_pod** params) {
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, (uint32_t)size);
  /* Four bytes per pixel: width 1920 gives a stride of 7680 and a buffer size of 7680 * 1080 =
     8294400 bytes. */
  const int32_t stride = width * 4;
  /* Default 4 buffers, allowed between 2 and 16, each of one block; data may come as memfd or as
     plain mapped memory. */
  params[0] = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * height), SPA_PARAM_BUFFERS_stride,
      SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
  params[1] =
      spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                 SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                 SPA_POD_Int(sizeof(struct spa_meta_header)));
  /* Asks for room for 16 damage regions and accepts as few as one. */
  params[2] =
      spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                 SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
                                 SPA_POD_CHOICE_RANGE_Int(sizeof(struct spa_meta_region) * 16,
                                                          sizeof(struct spa_meta_region) * 1,
                                                          sizeof(struct spa_meta_region) * 16));
  /* All three pods share the one byte buffer; if any build fails the result is 0, not a partial
     count. */
  return params[0] != NULL && params[1] != NULL && params[2] != NULL ? 3 : 0;
}

int vqr_pw_parse_format(const struct spa_pod* param, uint32_t* format, int32_t* width,
                        int32_t* height) {
  uint32_t media_type = 0;
  uint32_t media_subtype = 0;
  struct spa_video_info_raw info;
  if (param == NULL || spa_format_parse(param, &media_type, &media_subtype) < 0 ||
      media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw) {
    return 0;
  }
  /* Clears the info so fields the parse does not fill read as zero. */
  spa_zero(info);
  if (spa_format_video_raw_parse(param, &info) < 0) return 0;
  *format = info.format;
  *width = (int32_t)info.size.width;
  *height = (int32_t)info.size.height;
  return 1;
}

int vqr_pw_format_is_ours(uint32_t format) {
  return format == SPA_VIDEO_FORMAT_BGRx || format == SPA_VIDEO_FORMAT_BGRA;
}

int vqr_pw_damage(struct spa_buffer* buffer, int32_t* boxes, int max) {
  struct spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
  struct spa_meta_region* r;
  int n = 0;
  if (meta == NULL) return -1;
  spa_meta_for_each(r, meta) {
    /* An invalid region ends the list; regions after it are not read. */
    if (!spa_meta_region_is_valid(r)) break;
    /* More regions than fit gives -1, so the caller treats the whole frame as changed rather than
       using a partial set. */
    if (n == max) return -1;
    boxes[4 * n] = r->region.position.x;
    boxes[4 * n + 1] = r->region.position.y;
    boxes[4 * n + 2] = (int32_t)r->region.size.width;
    boxes[4 * n + 3] = (int32_t)r->region.size.height;
    ++n;
  }
  /* No valid region also gives -1, which again means that everything may have changed. */
  return n == 0 ? -1 : n;
}
