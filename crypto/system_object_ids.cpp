#include "crypto/system_object_ids.h"

#include <array>
#include <map>
#include <string_view>

#include "crypto/asn1_integer.h"
#include "crypto/x509_extensions.h"
#include "platform/threads/reentrant_mutex.h"

#ifndef TVK_SYSTEM_OID_ARC
#error "TVK_SYSTEM_OID_ARC (the system's own arc, dotted) comes from the build"
#endif
#ifndef TVK_SECOND_OID_ARC
#error "TVK_SECOND_OID_ARC (the second arc, dotted) comes from the build"
#endif

namespace {

// The DER content bytes of a dotted identifier, at most 16 of them.
struct EncodedArc {
  std::array<unsigned char, 16> bytes{};
  std::size_t length = 0;
  bool valid = true;
};

constexpr EncodedArc EncodeDotted(std::string_view dotted) {
  EncodedArc out;
  unsigned long arcs[16] = {};
  std::size_t count = 0;
  bool digit = false;
  for (char c : dotted) {
    if (c == '.') {
      if (!digit || ++count == 16) out.valid = false;
      digit = false;
    } else if (c >= '0' && c <= '9' && count < 16) {
      arcs[count] = arcs[count] * 10 + static_cast<unsigned long>(c - '0');
      digit = true;
    } else {
      out.valid = false;
    }
  }
  if (!digit || count < 1 || !out.valid) return EncodedArc{{}, 0, false};
  ++count;
  out.bytes[out.length++] = static_cast<unsigned char>(arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < count; ++i) {
    unsigned char groups[5] = {};
    int n = 0;
    for (unsigned long v = arcs[i]; n == 0 || v != 0; v >>= 7) groups[n++] = static_cast<unsigned char>(v & 0x7F);
    while (n-- > 0) {
      if (out.length == out.bytes.size()) return EncodedArc{{}, 0, false};
      out.bytes[out.length++] = static_cast<unsigned char>(groups[n] | (n > 0 ? 0x80 : 0));
    }
  }
  return out;
}

constexpr EncodedArc OwnArc = EncodeDotted(TVK_SYSTEM_OID_ARC);
constexpr EncodedArc SecondArc = EncodeDotted(TVK_SECOND_OID_ARC);
// Both arcs are 1.3.6.1.4.1 and three more bytes: the maker's number in three base-128 bytes,
// or a number and two arcs of one byte each.
static_assert(OwnArc.valid && OwnArc.length == 8 && OwnArc.bytes[0] == 0x2B && OwnArc.bytes[5] > 0x80 &&
                  OwnArc.bytes[6] > 0x80 && OwnArc.bytes[7] < 0x80,
              "TVK_SYSTEM_OID_ARC must be 1.3.6.1.4.1.N with N written in three base-128 bytes");
static_assert(SecondArc.valid && SecondArc.length == 8 && SecondArc.bytes[0] == 0x2B && SecondArc.bytes[5] < 0x80 &&
                  SecondArc.bytes[6] < 0x80 && SecondArc.bytes[7] < 0x80,
              "TVK_SECOND_OID_ARC must be 1.3.6.1.4.1.N.A.B with N, A and B below 128");

struct Registry {
  ReentrantMutex mutex;
  std::map<const ASN1_OBJECT*, int> nids;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The arc's bytes followed by the sub-arcs (each below 128).
ASN1_OBJECT* MakeObject(const EncodedArc& arc, std::initializer_list<unsigned char> below, const char* shortName,
                        const char* longName) {
  unsigned char content[16] = {};
  std::size_t length = 0;
  for (std::size_t i = 0; i < arc.length; ++i) content[length++] = arc.bytes[i];
  for (unsigned char sub : below) content[length++] = sub;
  return ASN1_OBJECT_create(OBJ_new_nid(1), content, static_cast<int>(length), shortName, longName);
}

int Accessor(ASN1_OBJECT* object) {
  if (!object) throw ASN1_OBJECT_createFailed();
  return RegisterSystemObject(object);
}

}  // namespace

int RegisterSystemObject(ASN1_OBJECT* object) {
  Registry& registry = TheRegistry();
  ReentrantMutexGuard guard(registry.mutex);
  if (auto found = registry.nids.find(object); found != registry.nids.end()) return found->second;
  const int nid = OBJ_add_object(object);
  if (nid == 0) throw AddObjectToOpenSSLTablesFailed();
  registry.nids[object] = nid;
  return nid;
}

// One object per identifier, made on first use and kept (null included) for the process.
#define TVK_OBJECT_ACCESSOR(Name, Arc, LongName, ShortName, ...)                               \
  int Name() {                                                                                 \
    static ASN1_OBJECT* const object = MakeObject(Arc, {__VA_ARGS__}, ShortName, LongName);   \
    return Accessor(object);                                                                   \
  }

TVK_OBJECT_ACCESSOR(VantorArcObjectId, OwnArc, "Vantor", "vantor")
TVK_OBJECT_ACCESSOR(SecondVantorArcObjectId, SecondArc, "Vantor", "vantor")
TVK_OBJECT_ACCESSOR(TVKUsedCustomCertificateAuthorityObjectId, OwnArc, "TVK Used Custom Certificate Authority",
                    "tvk used custom certificate authority", 14)
TVK_OBJECT_ACCESSOR(TVKClientCertificateVersionObjectId, OwnArc, "TVK Client Certificate Version",
                    "tvk client certificate version", 13)
TVK_OBJECT_ACCESSOR(TVKIntendedSiteObjectId, OwnArc, "TVK Intended Site", "tvk intended site", 9)
TVK_OBJECT_ACCESSOR(TVKCrlSupportingCertificatesObjectId, OwnArc, "TVK CRL Supporting Certificates",
                    "tvk crl supporting certificates", 7)
TVK_OBJECT_ACCESSOR(TVKRoleObjectId, OwnArc, "TVK Role", "tvk role", 6)
TVK_OBJECT_ACCESSOR(TVKActionAuthorizedObjectId, OwnArc, "TVK Action Authorized", "tvk action authorized", 5)
TVK_OBJECT_ACCESSOR(TVKIndirectRevocationListObjectId, OwnArc, "TVK Indirect Revocation List",
                    "tvk indirect revocation list", 4)
TVK_OBJECT_ACCESSOR(TVKOperatorCapabilitiesObjectId, OwnArc, "TVK Operator Capabilities",
                    "tvk operator capabilities", 2)
TVK_OBJECT_ACCESSOR(TVKSecondArcOperatorCapabilitiesObjectId, SecondArc, "TVK Operator Capabilities",
                    "tvk operator capabilities", 2)

// The two role identifiers sit below "TVK Role", which is entered first.
int TVKCustomSiteOwnerObjectId() {
  TVKRoleObjectId();
  static ASN1_OBJECT* const object = MakeObject(OwnArc, {6, 1}, "tvk custom site owner", "TVK Custom Site Owner");
  return Accessor(object);
}

int TVKCustomSiteUserObjectId() {
  TVKRoleObjectId();
  static ASN1_OBJECT* const object = MakeObject(OwnArc, {6, 2}, "tvk custom site user", "TVK Custom Site User");
  return Accessor(object);
}

#undef TVK_OBJECT_ACCESSOR

X509V3_EXT_METHOD IntegerExtensionMethod(int nid) {
  X509V3_EXT_METHOD method{};
  method.ext_nid = nid;
  method.ext_new = reinterpret_cast<X509V3_EXT_NEW>(ASN1_INTEGER_new);
  method.ext_free = reinterpret_cast<X509V3_EXT_FREE>(ASN1_INTEGER_free);
  method.d2i = reinterpret_cast<X509V3_EXT_D2I>(d2i_ASN1_INTEGER);
  method.i2d = reinterpret_cast<X509V3_EXT_I2D>(i2d_ASN1_INTEGER);
  return method;
}

int UsedCustomCertificateAuthorityExtension() {
  static X509V3_EXT_METHOD method = IntegerExtensionMethod(TVKUsedCustomCertificateAuthorityObjectId());
  static const int nid = RegisterX509ExtensionType(&method);
  return nid;
}

void MarkUsedCustomCertificateAuthority(X509* certificate) {
  const int nid = UsedCustomCertificateAuthorityExtension();
  std::unique_ptr<ASN1_INTEGER, void (*)(ASN1_INTEGER*)> one(MakeASN1Integer(1), FreeASN1Integer);
  OwnedX509Extension extension = MakeX509Extension(nid, false, one.get());
  AddX509Extension(certificate, extension.get());
}

unsigned long UsedCustomCertificateAuthorityValue(const X509* certificate) {
  if (!certificate) return 0;
  return ReadIntegerExtension(certificate, UsedCustomCertificateAuthorityExtension());
}

unsigned long ReadIntegerExtension(const X509* certificate, int nid) {
  auto* value = static_cast<ASN1_INTEGER*>(X509_get_ext_d2i(certificate, nid, nullptr, nullptr));
  if (!value) return 0;
  const long number = ASN1_INTEGER_get(value);
  ASN1_INTEGER_free(value);
  return number < 0 ? 0 : static_cast<unsigned long>(number);
}
