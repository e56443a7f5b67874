/* The part of the AMF interface the AMF back-end calls, declared here as C objects with function
   tables, from the names its documentation uses. Layouts and numbers are this build's own: the
   fake runtime in the tests shares this header; the real runtime's layout is not checked here. */
#ifndef QUILLMARSH_AMF_API_H
#define QUILLMARSH_AMF_API_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int AMF_RESULT;
enum { AMF_OK = 0, AMF_FAIL = 1, AMF_NOT_SUPPORTED = 6, AMF_INVALID_ARG = 4, AMF_EOF = 23, AMF_REPEAT = 24,
       AMF_INPUT_FULL = 25 };

#define AMF_FULL_VERSION(major, minor, release, build) \
    (((uint64_t)(major) << 48) | ((uint64_t)(minor) << 32) | ((uint64_t)(release) << 16) | (uint64_t)(build))

typedef enum { AMF_VARIANT_EMPTY = 0, AMF_VARIANT_BOOL = 1, AMF_VARIANT_INT64 = 2, AMF_VARIANT_DOUBLE = 3,
               AMF_VARIANT_SIZE = 5, AMF_VARIANT_RATE = 8 } AMF_VARIANT_TYPE;
typedef struct { int32_t width, height; } AMFSize;
typedef struct { uint32_t num, den; } AMFRate;
typedef struct {
    AMF_VARIANT_TYPE type;
    union {
        int boolValue;
        int64_t int64Value;
        double doubleValue;
        AMFSize sizeValue;
        AMFRate rateValue;
    };
} AMFVariantStruct;

enum { AMF_DX11_0 = 110 };
enum { AMF_SURFACE_NV12 = 1 };
enum { AMF_VIDEO_ENCODER_USAGE_ULTRA_LOW_LATENCY = 1, AMF_VIDEO_ENCODER_PROFILE_BASELINE = 66,
       AMF_VIDEO_ENCODER_QUALITY_PRESET_SPEED = 1, AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD_CBR = 1,
       AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR = 2, AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_IDR = 0,
       AMF_VIDEO_CONVERTER_COLOR_PROFILE_601 = 0 };

typedef struct AMFData AMFData;
typedef struct AMFContext AMFContext;
typedef struct AMFComponent AMFComponent;
typedef struct AMFFactory AMFFactory;
/* Surfaces and buffers are both data; a buffer answers GetNative and GetSize. */
typedef AMFData AMFSurface;
typedef AMFData AMFBuffer;

typedef struct { uint32_t data1; uint16_t data2, data3; uint8_t data4[8]; } AMFGuid;
static const AMFGuid IID_AMFBuffer = {0xb04b7248, 0xb6f0, 0x4321, {0xb6, 0x91, 0xba, 0xa4, 0x74, 0x0f, 0x9f, 0xcb}};

typedef struct {
    long (*Acquire)(AMFData* self);
    long (*Release)(AMFData* self);
    AMF_RESULT (*QueryInterface)(AMFData* self, const AMFGuid* iid, void** out);
    AMF_RESULT (*SetProperty)(AMFData* self, const wchar_t* name, AMFVariantStruct value);
    AMF_RESULT (*GetProperty)(AMFData* self, const wchar_t* name, AMFVariantStruct* value);
    void (*SetPts)(AMFData* self, int64_t pts);
    void (*SetDuration)(AMFData* self, int64_t duration);
    int64_t (*GetPts)(AMFData* self);
    void* (*GetNative)(AMFData* self);
    size_t (*GetSize)(AMFData* self);
} AMFDataVtbl;
struct AMFData { const AMFDataVtbl* pVtbl; };

typedef struct {
    long (*Acquire)(AMFContext* self);
    long (*Release)(AMFContext* self);
    AMF_RESULT (*InitDX11)(AMFContext* self, void* device, int version);
    AMF_RESULT (*CreateSurfaceFromDX11Native)(AMFContext* self, void* texture, AMFSurface** surface, void* observer);
    AMF_RESULT (*Terminate)(AMFContext* self);
} AMFContextVtbl;
struct AMFContext { const AMFContextVtbl* pVtbl; };

typedef struct {
    long (*Acquire)(AMFComponent* self);
    long (*Release)(AMFComponent* self);
    AMF_RESULT (*SetProperty)(AMFComponent* self, const wchar_t* name, AMFVariantStruct value);
    AMF_RESULT (*GetProperty)(AMFComponent* self, const wchar_t* name, AMFVariantStruct* value);
    AMF_RESULT (*Init)(AMFComponent* self, int format, int32_t width, int32_t height);
    AMF_RESULT (*SubmitInput)(AMFComponent* self, AMFData* data);
    AMF_RESULT (*QueryOutput)(AMFComponent* self, AMFData** data);
    AMF_RESULT (*Terminate)(AMFComponent* self);
} AMFComponentVtbl;
struct AMFComponent { const AMFComponentVtbl* pVtbl; };

typedef struct {
    AMF_RESULT (*CreateContext)(AMFFactory* self, AMFContext** context);
    AMF_RESULT (*CreateComponent)(AMFFactory* self, AMFContext* context, const wchar_t* id, AMFComponent** component);
} AMFFactoryVtbl;
struct AMFFactory { const AMFFactoryVtbl* pVtbl; };

typedef AMF_RESULT (*AMFInit_Fn)(uint64_t version, AMFFactory** factory);
typedef AMF_RESULT (*AMFQueryVersion_Fn)(uint64_t* version);

#ifdef __cplusplus
}
#endif

#endif
