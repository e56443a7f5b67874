/* The part of the NVENC 12.0 interface the NVENC back-end calls, declared here from the names its
   documentation uses. Layouts, version words and GUID values are this build's own: the fake runtime
   in the tests shares this header; the real runtime's layout is not checked on this machine. */
#ifndef QUILLMARSH_NVENC_API_H
#define QUILLMARSH_NVENC_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int NVENCSTATUS;
enum { NV_ENC_SUCCESS = 0, NV_ENC_ERR_INVALID_PARAM = 8, NV_ENC_ERR_NEED_MORE_INPUT = 17,
       NV_ENC_ERR_UNSUPPORTED_PARAM = 12, NV_ENC_ERR_GENERIC = 20 };

#define NVENCAPI_MAJOR_VERSION 12
#define NVENCAPI_MINOR_VERSION 0
#define NVENCAPI_VERSION (NVENCAPI_MAJOR_VERSION | (NVENCAPI_MINOR_VERSION << 24))
#define NVENCAPI_STRUCT_VERSION(ver) ((uint32_t)NVENCAPI_VERSION | ((ver) << 16) | (0x7u << 28))

typedef struct { uint32_t Data1; uint16_t Data2; uint16_t Data3; uint8_t Data4[8]; } GUID;

static const GUID NV_ENC_CODEC_H264_GUID = {0x6bc82762, 0x4e63, 0x4ca4, {0xaa, 0x85, 0x1e, 0x50, 0xf3, 0x21, 0xf6, 0xbf}};
static const GUID NV_ENC_CODEC_HEVC_GUID = {0x790cdc88, 0x4522, 0x4d7b, {0x94, 0x25, 0xbd, 0xa9, 0x97, 0x5f, 0x76, 0x03}};
static const GUID NV_ENC_PRESET_P1_GUID = {0xfc0a8d3e, 0x45f8, 0x4cf8, {0x80, 0xc7, 0x29, 0x88, 0x71, 0x59, 0x0e, 0xbf}};
static const GUID NV_ENC_H264_PROFILE_BASELINE_GUID = {0x0727bcaa, 0x78c4, 0x4c83, {0x8c, 0x2f, 0xef, 0x3d, 0xff, 0x26, 0x7c, 0x6a}};
static const GUID NV_ENC_HEVC_PROFILE_MAIN_GUID = {0xb514c39a, 0xb55b, 0x40fa, {0x87, 0x8f, 0xf1, 0x25, 0x3b, 0x4d, 0xfd, 0xec}};

typedef enum { NV_ENC_DEVICE_TYPE_DIRECTX = 0 } NV_ENC_DEVICE_TYPE;
typedef enum { NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY = 3 } NV_ENC_TUNING_INFO;
typedef enum { NV_ENC_PARAMS_RC_CBR = 2 } NV_ENC_PARAMS_RC_MODE;
typedef enum { NV_ENC_MULTI_PASS_DISABLED = 0 } NV_ENC_MULTI_PASS;
typedef enum { NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX = 0 } NV_ENC_INPUT_RESOURCE_TYPE;
typedef enum { NV_ENC_BUFFER_FORMAT_NV12 = 1 } NV_ENC_BUFFER_FORMAT;
typedef enum { NV_ENC_INPUT_IMAGE = 0 } NV_ENC_BUFFER_USAGE;
typedef enum { NV_ENC_PIC_STRUCT_FRAME = 1 } NV_ENC_PIC_STRUCT;
typedef enum { NV_ENC_PIC_TYPE_P = 0, NV_ENC_PIC_TYPE_I = 2, NV_ENC_PIC_TYPE_IDR = 3 } NV_ENC_PIC_TYPE;
enum { NV_ENC_PIC_FLAG_FORCEIDR = 2, NV_ENC_PIC_FLAG_OUTPUT_SPSPPS = 4, NV_ENC_PIC_FLAG_EOS = 8 };
enum { NV_ENC_VUI_VIDEO_FORMAT_UNSPECIFIED = 5, NV_ENC_VUI_COLOR_PRIMARIES_SMPTE170M = 6,
       NV_ENC_VUI_TRANSFER_CHARACTERISTIC_SMPTE170M = 6, NV_ENC_VUI_MATRIX_COEFFS_SMPTE170M = 6 };
#define NVENC_INFINITE_GOPLENGTH 0xFFFFFFFFu

typedef struct {
    uint32_t videoSignalTypePresentFlag, videoFormat, videoFullRangeFlag, colourDescriptionPresentFlag;
    uint32_t colourPrimaries, transferCharacteristics, colourMatrix;
} NV_ENC_CONFIG_VUI_PARAMETERS;

typedef struct {
    uint32_t rateControlMode, averageBitRate, maxBitRate, vbvBufferSize, vbvInitialDelay;
    uint32_t enableLookahead, lookaheadDepth, zeroReorderDelay, multiPass;
} NV_ENC_RC_PARAMS;

typedef struct {
    uint32_t idrPeriod, repeatSPSPPS;
    NV_ENC_CONFIG_VUI_PARAMETERS h264VUIParameters;
} NV_ENC_CONFIG_H264;

typedef struct {
    uint32_t idrPeriod, repeatSPSPPS, chromaFormatIDC;
    NV_ENC_CONFIG_VUI_PARAMETERS hevcVUIParameters;
} NV_ENC_CONFIG_HEVC;

typedef struct {
    NV_ENC_CONFIG_H264 h264Config;
    NV_ENC_CONFIG_HEVC hevcConfig;
} NV_ENC_CODEC_CONFIG;

typedef struct {
    uint32_t version;
    GUID profileGUID;
    uint32_t gopLength;
    int32_t frameIntervalP;
    NV_ENC_RC_PARAMS rcParams;
    NV_ENC_CODEC_CONFIG encodeCodecConfig;
} NV_ENC_CONFIG;
#define NV_ENC_CONFIG_VER (NVENCAPI_STRUCT_VERSION(8) | (1u << 31))

typedef struct {
    uint32_t version;
    NV_ENC_CONFIG presetCfg;
} NV_ENC_PRESET_CONFIG;
#define NV_ENC_PRESET_CONFIG_VER (NVENCAPI_STRUCT_VERSION(4) | (1u << 31))

typedef struct {
    uint32_t version;
    GUID encodeGUID, presetGUID;
    uint32_t encodeWidth, encodeHeight, darWidth, darHeight, frameRateNum, frameRateDen;
    uint32_t enableEncodeAsync, enablePTD, maxEncodeWidth, maxEncodeHeight;
    NV_ENC_CONFIG* encodeConfig;
    NV_ENC_TUNING_INFO tuningInfo;
} NV_ENC_INITIALIZE_PARAMS;
#define NV_ENC_INITIALIZE_PARAMS_VER (NVENCAPI_STRUCT_VERSION(5) | (1u << 31))

typedef struct {
    uint32_t version;
    NV_ENC_INITIALIZE_PARAMS reInitEncodeParams;
    uint32_t resetEncoder, forceIDR;
} NV_ENC_RECONFIGURE_PARAMS;
#define NV_ENC_RECONFIGURE_PARAMS_VER (NVENCAPI_STRUCT_VERSION(1) | (1u << 31))

typedef struct {
    uint32_t version;
    NV_ENC_DEVICE_TYPE deviceType;
    void* device;
    uint32_t apiVersion;
} NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS;
#define NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER NVENCAPI_STRUCT_VERSION(1)

typedef struct {
    uint32_t version;
    void* completionEvent;
} NV_ENC_EVENT_PARAMS;
#define NV_ENC_EVENT_PARAMS_VER NVENCAPI_STRUCT_VERSION(1)

typedef struct {
    uint32_t version;
    void* bitstreamBuffer;
} NV_ENC_CREATE_BITSTREAM_BUFFER;
#define NV_ENC_CREATE_BITSTREAM_BUFFER_VER NVENCAPI_STRUCT_VERSION(1)

typedef struct {
    uint32_t version;
    NV_ENC_INPUT_RESOURCE_TYPE resourceType;
    uint32_t width, height, pitch, subResourceIndex;
    void* resourceToRegister;
    void* registeredResource;
    NV_ENC_BUFFER_FORMAT bufferFormat;
    NV_ENC_BUFFER_USAGE bufferUsage;
} NV_ENC_REGISTER_RESOURCE;
#define NV_ENC_REGISTER_RESOURCE_VER NVENCAPI_STRUCT_VERSION(4)

typedef struct {
    uint32_t version;
    void* registeredResource;
    void* mappedResource;
    NV_ENC_BUFFER_FORMAT mappedBufferFmt;
} NV_ENC_MAP_INPUT_RESOURCE;
#define NV_ENC_MAP_INPUT_RESOURCE_VER NVENCAPI_STRUCT_VERSION(4)

typedef struct {
    uint32_t version;
    uint32_t inputWidth, inputHeight, inputPitch, encodePicFlags, frameIdx;
    uint64_t inputTimeStamp, inputDuration;
    void* inputBuffer;
    void* outputBitstream;
    void* completionEvent;
    NV_ENC_BUFFER_FORMAT bufferFmt;
    NV_ENC_PIC_STRUCT pictureStruct;
} NV_ENC_PIC_PARAMS;
#define NV_ENC_PIC_PARAMS_VER (NVENCAPI_STRUCT_VERSION(6) | (1u << 31))

typedef struct {
    uint32_t version;
    uint32_t doNotWait;
    void* outputBitstream;
    uint32_t bitstreamSizeInBytes;
    uint64_t outputTimeStamp;
    void* bitstreamBufferPtr;
    NV_ENC_PIC_TYPE pictureType;
} NV_ENC_LOCK_BITSTREAM;
#define NV_ENC_LOCK_BITSTREAM_VER (NVENCAPI_STRUCT_VERSION(2) | (1u << 31))

typedef struct {
    uint32_t version;
    uint32_t reserved;
    NVENCSTATUS (*nvEncOpenEncodeSessionEx)(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params, void** encoder);
    NVENCSTATUS (*nvEncGetEncodeGUIDCount)(void* encoder, uint32_t* count);
    NVENCSTATUS (*nvEncGetEncodeGUIDs)(void* encoder, GUID* guids, uint32_t size, uint32_t* count);
    NVENCSTATUS (*nvEncGetEncodePresetConfigEx)(void* encoder, GUID codec, GUID preset, NV_ENC_TUNING_INFO tuning,
                                                NV_ENC_PRESET_CONFIG* config);
    NVENCSTATUS (*nvEncInitializeEncoder)(void* encoder, NV_ENC_INITIALIZE_PARAMS* params);
    NVENCSTATUS (*nvEncRegisterAsyncEvent)(void* encoder, NV_ENC_EVENT_PARAMS* params);
    NVENCSTATUS (*nvEncUnregisterAsyncEvent)(void* encoder, NV_ENC_EVENT_PARAMS* params);
    NVENCSTATUS (*nvEncCreateBitstreamBuffer)(void* encoder, NV_ENC_CREATE_BITSTREAM_BUFFER* params);
    NVENCSTATUS (*nvEncDestroyBitstreamBuffer)(void* encoder, void* buffer);
    NVENCSTATUS (*nvEncRegisterResource)(void* encoder, NV_ENC_REGISTER_RESOURCE* params);
    NVENCSTATUS (*nvEncUnregisterResource)(void* encoder, void* registered);
    NVENCSTATUS (*nvEncMapInputResource)(void* encoder, NV_ENC_MAP_INPUT_RESOURCE* params);
    NVENCSTATUS (*nvEncUnmapInputResource)(void* encoder, void* mapped);
    NVENCSTATUS (*nvEncEncodePicture)(void* encoder, NV_ENC_PIC_PARAMS* params);
    NVENCSTATUS (*nvEncLockBitstream)(void* encoder, NV_ENC_LOCK_BITSTREAM* params);
    NVENCSTATUS (*nvEncUnlockBitstream)(void* encoder, void* buffer);
    NVENCSTATUS (*nvEncReconfigureEncoder)(void* encoder, NV_ENC_RECONFIGURE_PARAMS* params);
    NVENCSTATUS (*nvEncDestroyEncoder)(void* encoder);
    const char* (*nvEncGetLastErrorString)(void* encoder);
} NV_ENCODE_API_FUNCTION_LIST;
#define NV_ENCODE_API_FUNCTION_LIST_VER NVENCAPI_STRUCT_VERSION(2)

typedef NVENCSTATUS (*PNvEncodeAPIGetMaxSupportedVersion)(uint32_t* version);
typedef NVENCSTATUS (*PNvEncodeAPICreateInstance)(NV_ENCODE_API_FUNCTION_LIST* functions);

#ifdef __cplusplus
}
#endif

#endif
