/* Pictofold PDF engine: documents addressed by integer handles.
 *
 * Results are integers: 1 success, 0 failure, -1 for the few refusals that say so.
 * Strings are NUL-terminated single-byte text (Windows-1252), or UTF-16BE text that begins
 * with the byte-order mark FE FF and ends at a pair of NUL bytes. Lengths and positions are
 * integer PDF points with the origin at the top-left corner of the page. Colours are
 * 0x00BBGGRR. Calls on one document come from one thread at a time; different documents may
 * be used from different threads at once. */
#ifndef PICTOFOLD_ENGINE_H
#define PICTOFOLD_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a new PDF file for writing ("-" is standard output). Returns a handle 1..1023, or 0. */
int EngineCreate(const char* path);

/* Opens an existing PDF file (PDF 1.2 to 1.4, or our own 1.5) to add pages to it as an
 * incremental update written by EngineClose. The existing bytes are never changed; when the
 * update cannot be completed the file is cut back to its old length. Returns a handle, or 0
 * when the file cannot be read or is of a kind that cannot be extended (cross-reference
 * streams, object streams, encryption other than RC4, passwords needed). */
int EngineOpenAppend(const char* path);

/* Changes a setting or performs a page step; 1 accepted, 0 refused. */
int EngineSetOption(int handle, int key, int intA, int intB, const char* textA, const char* textB);

/* Reads a setting or asks about an input file. outA and outB are written only when their
 * value is above 1000, so small integers may stand in their place (key 210 reads outA as an
 * integer). textA is an output buffer for key 210. */
int EngineQuery(int handle, int key, int* outA, int* outB, char* textA, const char* textB);

/* Replaces each present, non-empty Info text. 1, or 0 for a bad handle. */
int EngineSetInfo(int handle, const char* title, const char* subject, const char* author,
                  const char* keywords, const char* creator);

/* Draws text at (x, y), the top-left corner of its first line, in the current font and text
 * size; x = y = -1 (or a 0 coordinate) continues where the previous text ended. Each line feed
 * starts a new line. Begins a page when none is open. 1 drawn, 0 refused. */
int EngineDrawText(int handle, int x, int y, const char* text, int colour);

/* Draws a straight line of the given width (1..1000) between two points (each coordinate
 * 0..11399). Begins a page when none is open. 1 drawn, 0 refused. */
int EngineDrawLine(int handle, int x1, int y1, int x2, int y2, int width, int colour);

/* Draws every image of a JPEG or TIFF file (one per TIFF directory) on the open page, or on
 * pages of their own sized to the image when none is open. 1 success, 0 failure. */
int PlaceImageFile(int handle, const char* path);

/* Adds an image file of any supported kind: JPEG data passes through (or is re-encoded at
 * the quality of option 128), TIFF pages and other formats are re-saved under the compression
 * choices, and anything else goes through the converter plug-in. 1 success, 0 failure, -1 when
 * the frame range is out of reach or the converter is missing or fails. */
int EngineAddImage(int handle, const char* path);

/* Preparing inputs away from the document, so that several threads can decode and encode
 * upcoming inputs while one thread writes the document in order.
 *
 * EngineCopyImageOptions takes a snapshot of what routing reads of a document (JPEG quality,
 * losslessness, Exif rotation, frame range); null for a bad handle. EngineSetPreparedFrame
 * changes the snapshot's frame range as option 101 does. EnginePrepareImage routes an input
 * under a snapshot into a ready-to-place result: the re-encoded JPEG or TIFF of the JPEG and
 * library routes (a temporary file without a name), or a failure result. Inputs whose work
 * is writing into the document itself (JPEG data copied unchanged, TIFF pages, the converter
 * plug-in) are left to be routed when placed. It touches no document, so it may run on any
 * thread at the same time as any other engine call; null when memory runs out.
 *
 * EngineAddPreparedImage places a prepared result as EngineAddImage would have added the input
 * with the same options, byte for byte, without routing or re-encoding it again; the result
 * stays valid and may be placed again (repeated layouts). When the document's options differ
 * from the snapshot now, the input is routed afresh. Results as EngineAddImage.
 * EngineFreePreparedImage and EngineFreeImageOptions release them (the temporary file goes
 * with it); null is ignored. Each object is used by one thread at a time. */
typedef struct EngineImageOptions EngineImageOptions;
typedef struct EnginePreparedImage EnginePreparedImage;
EngineImageOptions* EngineCopyImageOptions(int handle);
int EngineSetPreparedFrame(EngineImageOptions* options, int first, int count);
void EngineFreeImageOptions(EngineImageOptions* options);
EnginePreparedImage* EnginePrepareImage(const EngineImageOptions* options, const char* path);
int EngineAddPreparedImage(int handle, const EnginePreparedImage* prepared);
void EngineFreePreparedImage(EnginePreparedImage* prepared);

/* Completes the file and releases the handle. 1 closed; 0 for a bad handle, or when the file
 * could not be written completely (the handle is released all the same; errno then holds
 * the cause, as query 216 would have told it). */
int EngineClose(int handle);

/* Option keys. */
enum {
  ENGINE_OPT_FRAME_RANGE = 101,
  ENGINE_OPT_PLACEMENT_BOX = 104,
  ENGINE_OPT_SECURITY = 105,
  ENGINE_OPT_FONT = 106,
  ENGINE_OPT_TEXT_OPTION = 107,
  ENGINE_OPT_FONT_STYLE = 108,
  ENGINE_OPT_PAGE = 109,
  ENGINE_OPT_BOOKMARK = 110,
  ENGINE_OPT_PRODUCER = 111,
  ENGINE_OPT_IGNORE_MASK = 112,
  ENGINE_OPT_VIEWER = 121,
  ENGINE_OPT_ROTATION = 122,
  ENGINE_OPT_COMPRESSION = 123,
  ENGINE_OPT_CLEAR_COMPRESSION = 124,
  ENGINE_OPT_SKEW = 126,
  ENGINE_OPT_SECOND_IMAGE = 127,
  ENGINE_OPT_JPEG_QUALITY = 128,
  /* Encoding of the current font: textA an encoding name ("WinAnsiEncoding",
   * "MacRomanEncoding", "StandardEncoding", "FontSpecific"), a predefined CJK CMap name
   * ("GBK-EUC-H", "90ms-RKSJ-H", ...) or "Identity-H"; intA 1 embeds the font program, 0 does
   * not. Set it after ENGINE_OPT_FONT, which restores the default encoding without embedding;
   * both last until the next page. Text drawn with an "Identity-H" font is UTF-8 and the
   * program (a TrueType font) is always embedded, subset to the characters used. 1 accepted,
   * 0 for a missing or over-long name or an embed value other than 0 and 1. */
  ENGINE_OPT_FONT_ENCODING = 130,
  /* intA 1: images other than JPEG files are embedded without loss: 1-bit black-and-white
   * pages as CCITT G4, other two-colour, 4- and 8-bit palette pages as /Indexed, grey and
   * colour pages as Flate with a predictor (16-bit samples reduced to 8). Larger files than
   * the JPEG at quality 75 of intA 0, the default. JPEG inputs are unaffected. */
  ENGINE_OPT_LOSSLESS = 131,
  /* intA 1: a JPEG file is drawn upright by its Exif orientation, its data still copied
   * unchanged, and the image size and resolution queries report the upright image. Off (0)
   * by default. TIFF Orientation is honoured whatever this says. */
  ENGINE_OPT_AUTO_ROTATE = 132,
  /* Drops the open page when nothing has been drawn on it yet (an image that failed to load
   * draws nothing): the page is not counted, its pending bookmark goes with it, and where its
   * bytes are still unwritten the file holds no trace of it. 1 dropped; 0 when no page is
   * open or the page already holds content, which then stays open as it was. The integer and
   * text arguments are ignored. */
  ENGINE_OPT_DROP_PAGE = 133,
  /* Text rendering mode of the texts drawn after it: intA 0 fill (the default), 1 stroke,
   * 2 fill and stroke, 3 invisible (the text can be selected, searched and copied, but nothing
   * is painted: a text layer over a scanned page), 4 to 7 as 0 to 3 and added to the clipping
   * path. Lasts until the page ends. 1 accepted, 0 for a mode outside 0..7. */
  ENGINE_OPT_TEXT_RENDER_MODE = 134,
  /* Horizontal scaling of the texts drawn after it, in percent of their natural width: textA a
   * decimal number ("87.5"), or intA when textA is null. 100 is the default. Lasts until the
   * page ends; the text queries measure with it. 1 accepted, 0 outside 1..1000. */
  ENGINE_OPT_TEXT_SCALING = 135,
  /* Draws the next text into a box: textA "LEFT TOP WIDTH HEIGHT", four decimal numbers in
   * points from the top-left corner of the page. The next EngineDrawText (a single line; its
   * x and y are then ignored) takes the size at which the font's ascent-to-descent height is
   * the box height, puts its baseline that ascent below the top, and is scaled horizontally
   * so that its advance is the box width. The box is used once, and dropped when a page
   * begins or ends; a null textA drops it. 1 accepted, 0 for a malformed box, a width or
   * height not above 0, or a value beyond 14400. EngineDrawText refuses (0) a boxed text
   * holding a line feed, or one its font gives no width (a font of a predefined CMap). */
  ENGINE_OPT_TEXT_BOX = 136
};

/* Query keys. */
enum {
  ENGINE_Q_FRAME_COUNT = 201,
  ENGINE_Q_IMAGE_WIDTH = 202,
  ENGINE_Q_IMAGE_HEIGHT = 203,
  ENGINE_Q_X_RESOLUTION = 204,
  ENGINE_Q_Y_RESOLUTION = 205,
  ENGINE_Q_PAGE_COUNT = 206,
  ENGINE_Q_PAGE_SIZE = 209,
  ENGINE_Q_COMPRESSION = 210,
  ENGINE_Q_BITS_PER_PIXEL = 211,
  ENGINE_Q_SKEW = 212,
  ENGINE_Q_SECOND_IMAGE = 213,
  ENGINE_Q_JPEG_QUALITY = 214,
  ENGINE_Q_FRAME_RANGE = 215,
  /* Whether the document's output is intact: 0 while every byte written so far reached the
   * file; otherwise the errno of the first failure (ENOSPC, EFBIG, EIO, ENOMEM for memory),
   * after which the file cannot be completed. Adding an image fails once it is lost, so this
   * tells a full disk from a bad input. No arguments are read. */
  ENGINE_Q_OUTPUT_ERROR = 216,
  ENGINE_Q_TEXT_WIDTH = 250,
  ENGINE_Q_TEXT_HEIGHT = 251
};

/* Standard font codes of ENGINE_OPT_FONT and the text queries. */
enum {
  ENGINE_FONT_HELVETICA = 100,
  ENGINE_FONT_TIMES = 200,
  ENGINE_FONT_COURIER = 300,
  ENGINE_FONT_SYMBOL = 400,
  ENGINE_FONT_ZAPF_DINGBATS = 500
};

#ifdef __cplusplus
}
#endif

#endif
