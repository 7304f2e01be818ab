#pragma once

// Our own declarations of the part of the video runtime's C interface that the video input
// uses, under the runtime's public names so that the same code builds against the real one.
// Only what libtez calls is declared; the stand-in library implements exactly this.
//
// Handles are opaque; every string is UTF-8; times are in milliseconds unless stated.

#include <cstdint>

#define NDI_STANDIN_API extern "C" __attribute__((visibility("default")))

struct NDIlib_find_instance_type;
struct NDIlib_recv_instance_type;
using NDIlib_find_instance_t = NDIlib_find_instance_type *;
using NDIlib_recv_instance_t = NDIlib_recv_instance_type *;

/// Finder settings; the stand-in takes none and ignores what it is given.
struct NDIlib_find_create_t;
/// Audio and metadata frames: never produced by the stand-in, always passed as null.
struct NDIlib_audio_frame_v3_t;
struct NDIlib_metadata_frame_t;

/// One source on the network: its name and its URL address (either may be null).
struct NDIlib_source_t
{
    const char *p_ndi_name = nullptr;
    const char *p_url_address = nullptr;
};

enum NDIlib_frame_type_e : int {
    NDIlib_frame_type_none = 0,
    NDIlib_frame_type_video = 1,
    NDIlib_frame_type_audio = 2,
    NDIlib_frame_type_metadata = 3,
    NDIlib_frame_type_error = 4,
    NDIlib_frame_type_status_change = 100,
};

enum NDIlib_recv_color_format_e : int {
    NDIlib_recv_color_format_BGRX_BGRA = 0,
};

enum NDIlib_recv_bandwidth_e : int {
    NDIlib_recv_bandwidth_highest = 100,
};

/// Four bytes of a pixel layout, first character in the lowest byte.
enum NDIlib_FourCC_video_type_e : uint32_t {
    NDIlib_FourCC_video_type_BGRA = 'B' | ('G' << 8) | ('R' << 16) | (uint32_t('A') << 24),
    NDIlib_FourCC_video_type_BGRX = 'B' | ('G' << 8) | ('R' << 16) | (uint32_t('X') << 24),
};

enum NDIlib_frame_format_type_e : int {
    NDIlib_frame_format_type_progressive = 1,
};

struct NDIlib_recv_create_v3_t
{
    NDIlib_source_t source_to_connect_to;
    NDIlib_recv_color_format_e color_format = NDIlib_recv_color_format_BGRX_BGRA;
    NDIlib_recv_bandwidth_e bandwidth = NDIlib_recv_bandwidth_highest;
    bool allow_video_fields = true;
    const char *p_ndi_recv_name = nullptr;
};

/// One video frame. The pixels (p_data, line_stride_in_bytes per row) belong to the receiver
/// until the frame is handed back with NDIlib_recv_free_video_v2.
struct NDIlib_video_frame_v2_t
{
    int xres = 0;
    int yres = 0;
    NDIlib_FourCC_video_type_e FourCC = NDIlib_FourCC_video_type_BGRA;
    int frame_rate_N = 30000;
    int frame_rate_D = 1001;
    float picture_aspect_ratio = 0.0f;
    NDIlib_frame_format_type_e frame_format_type = NDIlib_frame_format_type_progressive;
    int64_t timecode = 0;
    uint8_t *p_data = nullptr;
    int line_stride_in_bytes = 0;
    const char *p_metadata = nullptr;
    int64_t timestamp = 0; ///< 100 ns units
};

NDI_STANDIN_API NDIlib_find_instance_t NDIlib_find_create_v2(
        const NDIlib_find_create_t *p_create_settings);
NDI_STANDIN_API void NDIlib_find_destroy(NDIlib_find_instance_t p_instance);
/// True when the list of sources changed since the previous call; waits up to timeout_in_ms
/// for a change.
NDI_STANDIN_API bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t p_instance,
                                                  uint32_t timeout_in_ms);
/// The current sources; valid until the next call on the finder.
NDI_STANDIN_API const NDIlib_source_t *
NDIlib_find_get_current_sources(NDIlib_find_instance_t p_instance, uint32_t *p_no_sources);

NDI_STANDIN_API NDIlib_recv_instance_t
NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t *p_create_settings);
NDI_STANDIN_API void NDIlib_recv_destroy(NDIlib_recv_instance_t p_instance);
NDI_STANDIN_API void NDIlib_recv_connect(NDIlib_recv_instance_t p_instance,
                                         const NDIlib_source_t *p_src);
NDI_STANDIN_API NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t p_instance,
                                                           NDIlib_video_frame_v2_t *p_video_data,
                                                           NDIlib_audio_frame_v3_t *p_audio_data,
                                                           NDIlib_metadata_frame_t *p_metadata,
                                                           uint32_t timeout_in_ms);
NDI_STANDIN_API void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t p_instance,
                                               const NDIlib_video_frame_v2_t *p_video_data);

// Test hooks of the stand-in only; the real runtime has none of these.

/// Video buffers handed out by all receivers and not yet returned.
NDI_STANDIN_API int vendrel_standin_outstanding_buffers(void);
/// Receivers created and not yet destroyed.
NDI_STANDIN_API int vendrel_standin_receiver_count(void);
/// Captures, over all receivers, that ended without a frame.
NDI_STANDIN_API int64_t vendrel_standin_capture_timeouts(void);
/// Whether p is the pixel pointer of a buffer currently handed out by a receiver.
NDI_STANDIN_API bool vendrel_standin_is_outstanding_buffer(const void *p);
/// Makes every finder's next wait report a change although the listing stays the same, as the
/// real runtime may do (a source re-announcing itself, say).
NDI_STANDIN_API void vendrel_standin_report_spurious_change(void);
/// From now on, makes making a finder (finders true) or a receiver (receivers true) fail with
/// null, as a runtime that cannot run on this machine does; false, false ends it.
NDI_STANDIN_API void vendrel_standin_refuse(bool finders, bool receivers);
/// Copies the name of the most recently created receiver (NUL-terminated, cut to size) and
/// returns its full length.
NDI_STANDIN_API int vendrel_standin_last_receiver_name(char *buffer, int size);
