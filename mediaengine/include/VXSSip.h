/* The media engine's C interface: streams, RTP sessions, coders, devices, signals and handsets.
 *
 * Every call returns 0 on success or a negative VX_E_* code; calls that create something return an
 * opaque handle, null on failure. Handles are looked up, never dereferenced, so a stale or foreign
 * handle is refused with VX_E_HANDLE. Every call is safe from any thread; nothing throws.
 * Callbacks run on the engine's event thread, one at a time, in the order the events happened, and
 * never while the engine holds a lock: a callback may call back into the engine. */
#ifndef VXSSIP_H
#define VXSSIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VXSSIP_API __attribute__((visibility("default")))
#else
#define VXSSIP_API
#endif

/* Results */
#define VX_OK 0
#define VX_E_INVALIDARG (-1)   /* a null pointer, a bad range, a value out of bounds */
#define VX_E_NOTINIT (-2)      /* VXStreamInit has not been called */
#define VX_E_HANDLE (-3)       /* unknown or already closed handle */
#define VX_E_FILE (-4)         /* a file that does not exist or cannot be read or written */
#define VX_E_NOPORT (-5)       /* no free port pair in the range */
#define VX_E_UNSUPPORTED (-6)  /* unknown coder, kind, format or device */
#define VX_E_STATE (-7)        /* not possible now (for example while streams are open) */
#define VX_E_BUFFER (-8)       /* the caller's buffer is too small; it holds a cut, terminated text */
#define VX_E_FAIL (-9)         /* the media framework failed */

/* Opaque handles */
typedef struct VXStream_ *VXStream;
typedef struct VXStreamRtp_ *VXStreamRtp;
typedef struct VXStreamGenerator_ *VXStreamGenerator;
typedef struct VXStreamPlayer_ *VXStreamPlayer;
typedef struct VXStreamRecorder_ *VXStreamRecorder;
typedef struct VXStreamMonitor_ *VXStreamMonitor;
typedef struct VXHandset_ *VXHandset;

/* Stream events: callback(stream, user, event, handle, value) */
#define VX_EVENT_GENERATOR_END 0 /* handle: generator, value: 0 ended or stopped, 1 could not start */
#define VX_EVENT_MONITOR 1       /* handle: monitor, value: silence length in ms or meter level 0..65535 */
#define VX_EVENT_PLAYER_END 2    /* handle: player, value: 0 ended, 1 failed */
#define VX_EVENT_LEVEL 3         /* handle: 0 microphone, 1 speakers, value: new level 0..65535 */
#define VX_EVENT_DTMF 5          /* handle: RTP session, value: generator kind 9..24 of the digit */
#define VX_EVENT_FIRST_MEDIA 7   /* handle: RTP session, value: payload type of the first packet */

typedef void (*VXStreamCallback)(VXStream stream, void *user, int event, uintptr_t handle, long value);

/* Coders: identifiers are the static RTP payload types, dynamic ones get their usual default. */
#define VX_CODER_PCMU 0
#define VX_CODER_PCMA 8
#define VX_CODER_G722 9
#define VX_CODER_OPUS 111
#define VX_CODER_TELEPHONE_EVENT 101
#define VX_CODER_MAX_LIST 20
#define VX_CODER_KIND_AUDIO 0
#define VX_CODER_CLASS_ALL 0   /* every coder the engine has, priority order */
#define VX_CODER_CLASS_INPUT 1 /* the coders enabled by VXStreamCodecInputAvailableSet, priority order */

/* Generator kinds */
#define VX_TONE_BEEP 0
#define VX_TONE_DIAL 1
#define VX_TONE_RINGBACK 2
#define VX_TONE_BUSY 3
#define VX_TONE_HOLD 4
#define VX_TONE_RINGING 8
#define VX_TONE_DTMF_FIRST 9 /* 9..18 "0".."9", 19 "*", 20 "#", 21..24 "A".."D" */
#define VX_TONE_DTMF_LAST 24

/* Device ids */
#define VX_DEVICE_PREFERRED (-1)
#define VX_DEVICE_NONE (-2)

/* Module bits */
#define VX_MODULE_AEC 0x1
#define VX_MODULE_AGC 0x2
#define VX_MODULE_VAD 0x4
#define VX_MODULE_BASE 0x8
#define VX_MODULE_NR 0x10

/* Recorder formats */
#define VX_RECORD_PCM16 0
#define VX_RECORD_ULAW 1
#define VX_RECORD_ALAW 2

/* Monitor kinds */
#define VX_MONITOR_SILENCE 1 /* fires once the input stayed silent for `param` ms */
#define VX_MONITOR_METER 2   /* fires every `param` ms with the peak level */

/* Life: reference counted, the last shutdown closes every stream. */
VXSSIP_API int VXStreamInit(void);
VXSSIP_API int VXStreamShutdown(void);

/* Configuration: an XML document (root "VXSSip"), its path, and the bandwidth in bit/s (-1 no limit).
 * Refused with VX_E_STATE while streams are open. */
VXSSIP_API int VXStreamConfigurationSet(const char *document);
VXSSIP_API int VXStreamConfigurationFileSet(const char *path);
VXSSIP_API int VXStreamBandwidthSet(long upload, long download);

/* Coders */
VXSSIP_API int VXStreamCodecAvailableGet(int kind, int coderClass, int *coders, int capacity, int *count);
VXSSIP_API int VXStreamCodecInputAvailableSet(const char *ianaNames);
VXSSIP_API int VXStreamCodecNameGet(int coder, char *name, int size);
VXSSIP_API int VXStreamCodecDisplayNameGet(int coder, char *name, int size);
VXSSIP_API int VXStreamCodecBandwidthGet(int coder, long *bitsPerSecond);
VXSSIP_API int VXStreamCodecSdpFormatGet(int coder, int payloadType, char *rtpmap, int rtpmapSize, char *fmtp,
                                         int fmtpSize);
VXSSIP_API int VXStreamCodecPacketSizeGet(int coder, int *defaultMs, int *frameMs);

/* Devices */
VXSSIP_API int VXStreamAudioInputCountGet(int *count);
VXSSIP_API int VXStreamAudioOutputCountGet(int *count);
VXSSIP_API int VXStreamAudioInputNameGet(int index, char *name, int size);
VXSSIP_API int VXStreamAudioOutputNameGet(int index, char *name, int size);
VXSSIP_API int VXStreamAudioIdsSet(VXStream stream, int inputId, int outputId);
VXSSIP_API int VXStreamModulesSet(VXStream stream, unsigned bits);

/* Streams */
VXSSIP_API VXStream VXStreamOpen(const char *applicationName, VXStreamCallback callback, void *user);
VXSSIP_API int VXStreamClose(VXStream stream);
VXSSIP_API int VXStreamInputStart(VXStream stream);
VXSSIP_API int VXStreamInputStop(VXStream stream);
VXSSIP_API int VXStreamOutputStart(VXStream stream);
VXSSIP_API int VXStreamOutputStop(VXStream stream);
VXSSIP_API int VXStreamInputMuteSet(VXStream stream, int mute);
VXSSIP_API int VXStreamOutputMuteSet(VXStream stream, int mute);
VXSSIP_API int VXStreamInputLevelGet(VXStream stream, unsigned *level);
VXSSIP_API int VXStreamInputLevelSet(VXStream stream, unsigned level);
VXSSIP_API int VXStreamOutputLevelGet(VXStream stream, unsigned *level);
VXSSIP_API int VXStreamOutputLevelSet(VXStream stream, unsigned level);

/* RTP sessions. Ports 0 and 0 let the engine choose; otherwise lower < upper. transport 0 is UDP. */
VXSSIP_API VXStreamRtp VXStreamRtpOpen(VXStream stream, int portMin, int portMax, const char *localAddress,
                                       int transport, int sharingAllowed);
VXSSIP_API int VXStreamRtpClose(VXStreamRtp rtp);
VXSSIP_API int VXStreamRtpLocalPortGet(VXStreamRtp rtp, int *port);
VXSSIP_API int VXStreamRtpTransmitPortGet(VXStreamRtp rtp, int *port);
VXSSIP_API int VXStreamRtpPublicPortGet(VXStreamRtp rtp, int *port);
VXSSIP_API int VXStreamRtpLocalAddressGet(VXStreamRtp rtp, char *address, int size);
VXSSIP_API int VXStreamRtpPublicAddressGet(VXStreamRtp rtp, char *address, int size);
VXSSIP_API int VXStreamRtpRemoteSet(VXStreamRtp rtp, const char *address, int port);
VXSSIP_API int VXStreamRtpRemoteGet(VXStreamRtp rtp, char *address, int size, int *port);
VXSSIP_API int VXStreamRtpRtcpRemoteSet(VXStreamRtp rtp, const char *address, int port);
VXSSIP_API int VXStreamRtpRtcpRemoteGet(VXStreamRtp rtp, char *address, int size, int *port);
VXSSIP_API int VXStreamRtpTosSet(VXStreamRtp rtp, int tos);
VXSSIP_API int VXStreamRtpFormatSet(VXStreamRtp rtp, int coder, int packetMs);
VXSSIP_API int VXStreamRtpFormatGet(VXStreamRtp rtp, int *coder, int *packetMs);
/* The payload type the coder is sent with, and the coder's format parameters (fmtp text, may be null). */
VXSSIP_API int VXStreamRtpPayloadSet(VXStreamRtp rtp, int coder, int payloadType, const char *fmtp);
VXSSIP_API int VXStreamRtpPayloadGet(VXStreamRtp rtp, char *name, int size, int *payloadType);
VXSSIP_API int VXStreamRtpInputPayloadSet(VXStreamRtp rtp, int coder, int payloadType);
VXSSIP_API int VXStreamRtpSdpFormatGet(VXStreamRtp rtp, char *rtpmap, int rtpmapSize, char *fmtp, int fmtpSize);
VXSSIP_API int VXStreamRtpCoderNameGet(VXStreamRtp rtp, int payloadType, char *name, int size);
/* Telephone-event payload types; -1 switches RFC 4733 off in that direction (digits go in-band). */
VXSSIP_API int VXStreamRtpTelephoneEventSet(VXStreamRtp rtp, int inputPayloadType, int outputPayloadType);
VXSSIP_API int VXStreamRtpTelephoneEventGet(VXStreamRtp rtp, int *inputPayloadType, int *outputPayloadType);
/* SRTP and SRTCP with keys agreed by signalling: a suite, our key for what we send and the peer's
 * for what we receive, each the 16-byte master key followed by the 14-byte master salt. Suite
 * VX_SRTP_NONE (keys may be null) returns the session to plain RTP. */
#define VX_SRTP_NONE 0
#define VX_SRTP_AES_CM_128_HMAC_SHA1_80 1
#define VX_SRTP_AES_CM_128_HMAC_SHA1_32 2
#define VX_SRTP_KEY_BYTES 30
VXSSIP_API int VXStreamRtpSrtpSet(VXStreamRtp rtp, int suite, const unsigned char *sendKey,
                                  const unsigned char *receiveKey);
VXSSIP_API int VXStreamRtpSrtpGet(VXStreamRtp rtp, int *suite);
/* Received SRTP and SRTCP packets dropped since the session opened because they failed
 * authentication or the replay check (a wrong key, a forged, altered or repeated packet). */
VXSSIP_API int VXStreamRtpSrtpDroppedGet(VXStreamRtp rtp, unsigned long *packets);
VXSSIP_API int VXStreamRtpReceiveStart(VXStreamRtp rtp);
VXSSIP_API int VXStreamRtpReceiveStop(VXStreamRtp rtp);
VXSSIP_API int VXStreamRtpSendStart(VXStreamRtp rtp);
VXSSIP_API int VXStreamRtpSendStop(VXStreamRtp rtp);
/* Bridges two sessions of one stream both ways (connect 1) or parts them (connect 0). */
VXSSIP_API int VXStreamRtpConnectTo(VXStreamRtp rtp, VXStreamRtp other, int connect);
/* Routes the stream's microphone into the session (1, the default) or not (0). */
VXSSIP_API int VXStreamAudioInputSet(VXStreamRtp rtp, int enable);

/* Signals. A generator goes to the device, to RTP (target null: every session), or both; DTMF kinds
 * go as telephone events where the session has an output telephone-event payload, else in-band, and
 * replace the audio while they play. durationMs 0 plays until stopped; gain in tenths of dB. */
VXSSIP_API int VXStreamGeneratorFileDefine(int kind, const char *path);
VXSSIP_API VXStreamGenerator VXStreamGeneratorStart(VXStream stream, int kind, int durationMs, int gain,
                                                    int augmenting, int toDevice, int toRtp, VXStreamRtp target);
VXSSIP_API int VXStreamGeneratorStop(VXStreamGenerator generator);
VXSSIP_API VXStreamPlayer VXStreamPlayerStart(VXStream stream, const char *path, int toDevice, int toRtp);
VXSSIP_API int VXStreamPlayerPause(VXStreamPlayer player, int pause);
VXSSIP_API int VXStreamPlayerStop(VXStreamPlayer player);
VXSSIP_API VXStreamRecorder VXStreamRecorderStart(VXStream stream, const char *path, int format);
VXSSIP_API int VXStreamRecorderPause(VXStreamRecorder recorder, int pause);
VXSSIP_API int VXStreamRecorderStop(VXStreamRecorder recorder);
VXSSIP_API int VXStreamRecorderFormatCountGet(int *count);
VXSSIP_API int VXStreamRecorderFormatNameGet(int format, char *name, int size);
/* output 0 watches the microphone, 1 the speakers; param: silence length or meter interval, ms. */
VXSSIP_API VXStreamMonitor VXStreamMonitorStart(VXStream stream, int kind, int output, int param);
VXSSIP_API int VXStreamMonitorStop(VXStreamMonitor monitor);

/* NAT: the public address is announced by the address queries; a keep-alive goes out every refresh s. */
VXSSIP_API int VXStreamNatEnable(VXStream stream, const char *publicAddress, int refreshSeconds);
VXSSIP_API int VXStreamNatDisable(VXStream stream);

/* Handsets: events (handset, user, event, value1, value2); see the handset event numbers. */
typedef int (*VXHandsetCallback)(VXHandset handset, void *user, int event, long value1, long value2);
VXSSIP_API int VXHandsetInit(void);
VXSSIP_API int VXHandsetShutdown(void);
VXSSIP_API int VXHandsetNameGet(char *name, int size);
VXSSIP_API VXHandset VXHandsetOpen(VXHandsetCallback callback, void *user);
VXSSIP_API int VXHandsetClose(VXHandset handset);
VXSSIP_API int VXHandsetCallStateSet(VXHandset handset, int state, int line);

#ifdef __cplusplus
}
#endif

#endif
