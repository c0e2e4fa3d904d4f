// The seventeen native methods of zelvantrix.molbasics.nativeinterfaces.PXInterface. Each one only
// fixes the mode number; jni_core_call moves the text between the virtual machine and the text
// call layer. Nothing here may end the host process or let a C++ exception reach the VM.
#include <jni.h>

#include <string>
#include <vector>

#include "pxlib/px_perception.hpp"
#include "zelvantrix_molbasics_nativeinterfaces_PXInterface.h"

namespace {

using qx::px::result_capacity;

// The library works on single bytes (Latin-1, e.g. the section sign 0xA7 of a polymer link);
// the VM hands out and accepts modified UTF-8.
std::string latin1_from_modified_utf8(const char* s) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p != 0) {
        unsigned c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++p;
        } else if ((c & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
            unsigned v = ((c & 0x1F) << 6) | (p[1] & 0x3F);
            out += v <= 0xFF ? static_cast<char>(v) : '?'; // U+0000 arrives as C0 80 and ends the text
            p += 2;
            if (v == 0) break;
        } else {
            // Characters beyond Latin-1 have no byte of their own in the library's texts.
            int len = (c & 0xF0) == 0xE0 ? 3 : 1;
            for (int k = 1; k < len && p[1] != 0; ++k)
                ++p;
            ++p;
            out += '?';
        }
    }
    return out;
}

std::string modified_utf8_from_latin1(const char* s) {
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) {
        unsigned c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

jstring answer(JNIEnv* env, const char* latin1) {
    std::string t = modified_utf8_from_latin1(latin1);
    return env->NewStringUTF(t.c_str());
}

jstring run(JNIEnv* env, const std::string& input, int mode) {
    std::vector<char> buffer(result_capacity, '\0');
    qx::px::px_fwrapper(input.c_str(), static_cast<int>(input.size()), buffer.data(), result_capacity, mode);
    buffer[result_capacity - 1] = '\0';
    return answer(env, buffer.data());
}

jstring jni_core_call(JNIEnv* env, jclass /*cls*/, jstring arg, int mode) {
    try {
        if (arg == nullptr) return answer(env, "ERROR no input string (null argument)");
        const char* bytes = env->GetStringUTFChars(arg, nullptr);
        if (bytes == nullptr) {
            env->ExceptionClear();
            return answer(env, "ERROR the input string could not be read");
        }
        std::string input;
        try {
            input = latin1_from_modified_utf8(bytes);
        } catch (...) {
            env->ReleaseStringUTFChars(arg, bytes);
            throw;
        }
        env->ReleaseStringUTFChars(arg, bytes);
        return run(env, input, mode);
    } catch (...) {
        return answer(env, "ERROR in routine jni_core_call: out of memory");
    }
}

} // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_zelvantrix_molbasics_nativeinterfaces_PXInterface_getBuildInfo(JNIEnv* env,
                                                                                              jclass) {
    try {
        return run(env, "empty", 0);
    } catch (...) {
        return answer(env, "ERROR in routine getBuildInfo: out of memory");
    }
}

#define PX_METHOD(name, mode)                                                                                \
    JNIEXPORT jstring JNICALL Java_zelvantrix_molbasics_nativeinterfaces_PXInterface_##name(                 \
        JNIEnv* env, jclass cls, jstring s) {                                                                \
        return jni_core_call(env, cls, s, mode);                                                             \
    }

PX_METHOD(smiles2Uniquecode, 1)
PX_METHOD(smiles2Strezchir, 2)
PX_METHOD(smiles2Usmiles, 3)
PX_METHOD(smiles2Check, 4)
PX_METHOD(smiles2Descriptors, 7)
PX_METHOD(smiles2Sumform, 8)
PX_METHOD(smiles2Wcharge, 9)
PX_METHOD(mol2Uniquecode, 11)
PX_METHOD(mol2Strezchir, 12)
PX_METHOD(mol2Usmiles, 13)
PX_METHOD(mol2SDF, 14)
PX_METHOD(mol2Geocheck, 15)
PX_METHOD(mol2Weps, 16)
PX_METHOD(mol2Descriptors, 17)
PX_METHOD(mol2Sumform, 18)
PX_METHOD(mol2Wcharge, 19)

#undef PX_METHOD
}
