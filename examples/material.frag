#version 300 es
// Forward renderer: metal/roughness material with clear coat.

precision highp float;
precision highp int;
precision mediump sampler2D;
precision mediump samplerCube;
precision highp sampler2DShadow;

#define MAX_POINT_LIGHTS 4
#define MAX_SPOT_LIGHTS 2
#define PI 3.14159265359
#define INV_PI 0.31830988618
#define MIN_ROUGHNESS 0.045

struct PointLight {
    vec3 position;
    float range;
    vec3 color;
    float intensity;
};

struct SpotLight {
    vec3 position;
    float range;
    vec3 direction;
    float innerCos;
    vec3 color;
    float outerCos;
    float intensity;
};

struct DirectionalLight {
    vec3 direction;
    vec3 color;
    float intensity;
};

struct SurfaceInfo {
    vec3 albedo;
    vec3 f0;
    vec3 normal;
    vec3 clearCoatNormal;
    float roughness;
    float alphaRoughness;
    float metallic;
    float occlusion;
    float clearCoat;
    float clearCoatRoughness;
};

in vec3 vWorldPosition;
in vec3 vNormal;
in vec3 vTangent;
in vec3 vBitangent;
in vec2 vUv0;
in vec2 vUv1;
in vec4 vShadowCoord;
in float vFogDepth;

layout(std140) uniform CameraBlock {
    mat4 uView;
    mat4 uProjection;
    mat4 uViewProjection;
    vec4 uCameraPosition;
    vec4 uFogParams;
};

uniform sampler2D uBaseColorMap;
uniform sampler2D uNormalMap;
uniform sampler2D uMetallicRoughnessMap;   // g roughness, b metallic
uniform sampler2D uOcclusionMap;           // r, sampled with the second UV set
uniform sampler2D uEmissiveMap;
uniform samplerCube uEnvironmentMap;
uniform sampler2DShadow uShadowMap;

uniform vec4 uBaseColorFactor;
uniform float uMetallicFactor;
uniform float uRoughnessFactor;
uniform float uNormalScale;
uniform float uOcclusionStrength;
uniform vec3 uEmissiveFactor;
uniform float uAlphaCutoff;
uniform float uClearCoatFactor;
uniform float uClearCoatRoughness;

uniform float uEnvironmentMipCount;
uniform float uEnvironmentIntensity;
uniform vec3 uShCoefficients[9];

uniform PointLight uPointLights[MAX_POINT_LIGHTS];
uniform int uPointLightCount;
uniform SpotLight uSpotLights[MAX_SPOT_LIGHTS];
uniform int uSpotLightCount;
uniform DirectionalLight uSun;
uniform vec2 uShadowTexelSize;
uniform float uShadowBias;

uniform vec3 uFogColor;
uniform float uExposure;

layout(location = 0) out vec4 fragColor;

// ---- BRDF terms ----

float distributionGGX(float nDotH, float alpha)
{
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

// Height-correlated Smith visibility (includes the 1/(4 NdotL NdotV) factor).
float visibilitySmithGGX(float nDotV, float nDotL, float alpha)
{
    float a2 = alpha * alpha;
    float gv = nDotL * sqrt(nDotV * nDotV * (1.0 - a2) + a2);
    float gl = nDotV * sqrt(nDotL * nDotL * (1.0 - a2) + a2);
    float denom = gv + gl;
    return denom > 0.0 ? 0.5 / denom : 0.0;
}

vec3 fresnelSchlick(vec3 f0, float vDotH)
{
    float f = pow(1.0 - vDotH, 5.0);
    return f0 + (vec3(1.0) - f0) * f;
}

float fresnelSchlick(float f0, float vDotH)
{
    float f = pow(1.0 - vDotH, 5.0);
    return f0 + (1.0 - f0) * f;
}

vec3 fresnelSchlickRoughness(vec3 f0, float nDotV, float roughness)
{
    vec3 fMax = max(vec3(1.0 - roughness), f0);
    return f0 + (fMax - f0) * pow(1.0 - nDotV, 5.0);
}

// Analytic fit of the split-sum environment BRDF.
vec2 environmentBrdfApprox(float nDotV, float roughness)
{
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nDotV)) * r.x + r.y;
    return vec2(-1.04, 1.04) * a004 + r.zw;
}

// Radiance from one light direction for base and clear-coat lobes.
vec3 shadeLight(SurfaceInfo s, vec3 v, vec3 l, vec3 radiance)
{
    vec3 h = normalize(v + l);
    float nDotL = clamp(dot(s.normal, l), 0.0, 1.0);
    if (nDotL <= 0.0)
        return vec3(0.0);
    float nDotV = clamp(abs(dot(s.normal, v)), 1e-4, 1.0);
    float nDotH = clamp(dot(s.normal, h), 0.0, 1.0);
    float vDotH = clamp(dot(v, h), 0.0, 1.0);

    vec3 f = fresnelSchlick(s.f0, vDotH);
    float d = distributionGGX(nDotH, s.alphaRoughness);
    float vis = visibilitySmithGGX(nDotV, nDotL, s.alphaRoughness);
    vec3 specular = f * (d * vis);
    vec3 diffuse = (vec3(1.0) - f) * s.albedo * INV_PI;
    vec3 color = (diffuse + specular) * radiance * nDotL;

    if (s.clearCoat > 0.0) {
        float ccAlpha = s.clearCoatRoughness * s.clearCoatRoughness;
        float ccNDotL = clamp(dot(s.clearCoatNormal, l), 0.0, 1.0);
        float ccNDotV = clamp(abs(dot(s.clearCoatNormal, v)), 1e-4, 1.0);
        float ccNDotH = clamp(dot(s.clearCoatNormal, h), 0.0, 1.0);
        float fc = fresnelSchlick(0.04, vDotH) * s.clearCoat;
        float dc = distributionGGX(ccNDotH, ccAlpha);
        float vc = visibilitySmithGGX(ccNDotV, ccNDotL, ccAlpha);
        // The coat absorbs what it reflects.
        color = color * (1.0 - fc) + vec3(fc * dc * vc * ccNDotL) * radiance;
    }
    return color;
}

// ---- Lights ----

float rangeAttenuation(float distance, float range)
{
    float dist2 = distance * distance;
    float ratio = dist2 / max(range * range, 1e-4);
    float window = clamp(1.0 - ratio * ratio, 0.0, 1.0);
    return window * window / max(dist2, 1e-4);
}

float spotFalloff(vec3 spotDirection, vec3 toLight, float innerCos, float outerCos)
{
    float cd = dot(normalize(spotDirection), -toLight);
    return smoothstep(outerCos, innerCos, cd);
}

// 3x3 PCF with hardware comparison.
float sampleShadow(vec4 shadowCoord, float nDotL)
{
    vec3 coord = shadowCoord.xyz / shadowCoord.w;
    if (coord.z >= 1.0 || any(lessThan(coord.xy, vec2(0.0))) ||
        any(greaterThan(coord.xy, vec2(1.0))))
        return 1.0;
    float bias = uShadowBias * (1.0 + 2.0 * (1.0 - nDotL));
    float depth = coord.z - bias;
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 offset = vec2(float(x), float(y)) * uShadowTexelSize;
            lit += texture(uShadowMap, vec3(coord.xy + offset, depth));
        }
    }
    return lit / 9.0;
}

// ---- Image-based lighting ----

vec3 irradianceSH(vec3 n)
{
    return uShCoefficients[0] * 0.282095
         + uShCoefficients[1] * (0.488603 * n.y)
         + uShCoefficients[2] * (0.488603 * n.z)
         + uShCoefficients[3] * (0.488603 * n.x)
         + uShCoefficients[4] * (1.092548 * n.x * n.y)
         + uShCoefficients[5] * (1.092548 * n.y * n.z)
         + uShCoefficients[6] * (0.315392 * (3.0 * n.z * n.z - 1.0))
         + uShCoefficients[7] * (1.092548 * n.x * n.z)
         + uShCoefficients[8] * (0.546274 * (n.x * n.x - n.y * n.y));
}

vec3 prefilteredRadiance(vec3 r, float roughness)
{
    float lod = roughness * (uEnvironmentMipCount - 1.0);
    return textureLod(uEnvironmentMap, r, lod).rgb;
}

vec3 shadeEnvironment(SurfaceInfo s, vec3 v)
{
    float nDotV = clamp(dot(s.normal, v), 1e-4, 1.0);
    vec3 f = fresnelSchlickRoughness(s.f0, nDotV, s.roughness);
    vec2 brdf = environmentBrdfApprox(nDotV, s.roughness);
    vec3 diffuse = irradianceSH(s.normal) * s.albedo * (vec3(1.0) - f);
    vec3 specular = prefilteredRadiance(reflect(-v, s.normal), s.roughness)
                  * (s.f0 * brdf.x + brdf.y);
    vec3 color = (diffuse + specular) * s.occlusion;

    if (s.clearCoat > 0.0) {
        float ccNDotV = clamp(dot(s.clearCoatNormal, v), 1e-4, 1.0);
        float fc = fresnelSchlick(0.04, ccNDotV) * s.clearCoat;
        vec3 coat = prefilteredRadiance(reflect(-v, s.clearCoatNormal),
                                        s.clearCoatRoughness);
        color = color * (1.0 - fc) + coat * fc * s.occlusion;
    }
    return color * uEnvironmentIntensity;
}

// ---- Output ----

vec3 toneMapAces(vec3 x)
{
    const float a = 2.51;
    const float b = 0.03;
    const float c = 2.43;
    const float d = 0.59;
    const float e = 0.14;
    return clamp((x * (a * x + b)) / (x * (c * x + d) + e), 0.0, 1.0);
}

vec3 linearToSrgb(vec3 c)
{
    vec3 lo = c * 12.92;
    vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(lo, hi, step(vec3(0.0031308), c));
}

vec3 srgbToLinear(vec3 c)
{
    vec3 lo = c / 12.92;
    vec3 hi = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(lo, hi, step(vec3(0.04045), c));
}

vec3 perturbNormal(vec3 geometricNormal)
{
    vec3 t = normalize(vTangent);
    vec3 b = normalize(vBitangent);
    vec3 n = geometricNormal;
    vec3 sampled = texture(uNormalMap, vUv0).xyz * 2.0 - 1.0;
    sampled.xy *= uNormalScale;
    return normalize(mat3(t, b, n) * sampled);
}

void main()
{
    vec4 baseSample = texture(uBaseColorMap, vUv0);
    vec4 baseColor = vec4(srgbToLinear(baseSample.rgb), baseSample.a) * uBaseColorFactor;
    if (baseColor.a < uAlphaCutoff)
        discard;

    vec3 geometricNormal = normalize(vNormal);
    if (!gl_FrontFacing)
        geometricNormal = -geometricNormal;

    vec4 mr = texture(uMetallicRoughnessMap, vUv0);
    float roughness = clamp(mr.g * uRoughnessFactor, MIN_ROUGHNESS, 1.0);
    float metallic = clamp(mr.b * uMetallicFactor, 0.0, 1.0);
    float ao = texture(uOcclusionMap, vUv1).r;

    SurfaceInfo s;
    s.albedo = baseColor.rgb * (1.0 - metallic);
    s.f0 = mix(vec3(0.04), baseColor.rgb, metallic);
    s.normal = perturbNormal(geometricNormal);
    s.clearCoatNormal = geometricNormal;
    s.roughness = roughness;
    s.alphaRoughness = roughness * roughness;
    s.metallic = metallic;
    s.occlusion = mix(1.0, ao, uOcclusionStrength);
    s.clearCoat = clamp(uClearCoatFactor, 0.0, 1.0);
    s.clearCoatRoughness = clamp(uClearCoatRoughness, MIN_ROUGHNESS, 1.0);

    vec3 v = normalize(uCameraPosition.xyz - vWorldPosition);
    vec3 color = vec3(0.0);

    // Directional light with shadow.
    vec3 sunDir = normalize(-uSun.direction);
    float sunNDotL = clamp(dot(geometricNormal, sunDir), 0.0, 1.0);
    float shadow = sampleShadow(vShadowCoord, sunNDotL);
    color += shadeLight(s, v, sunDir, uSun.color * uSun.intensity * shadow);

    for (int i = 0; i < MAX_POINT_LIGHTS; ++i) {
        if (i >= uPointLightCount)
            break;
        PointLight light = uPointLights[i];
        vec3 toLight = light.position - vWorldPosition;
        float dist = length(toLight);
        vec3 l = toLight / max(dist, 1e-4);
        float atten = rangeAttenuation(dist, light.range);
        if (atten <= 0.0)
            continue;
        color += shadeLight(s, v, l, light.color * light.intensity * atten);
    }

    for (int i = 0; i < MAX_SPOT_LIGHTS; ++i) {
        if (i >= uSpotLightCount)
            break;
        SpotLight light = uSpotLights[i];
        vec3 toLight = light.position - vWorldPosition;
        float dist = length(toLight);
        vec3 l = toLight / max(dist, 1e-4);
        float atten = rangeAttenuation(dist, light.range)
                    * spotFalloff(light.direction, l, light.innerCos, light.outerCos);
        if (atten <= 0.0)
            continue;
        color += shadeLight(s, v, l, light.color * light.intensity * atten);
    }

    color += shadeEnvironment(s, v);

    vec3 emissive = srgbToLinear(texture(uEmissiveMap, vUv0).rgb) * uEmissiveFactor;
    color += emissive;

    // Exponential fog on the view depth past the start distance.
    if (uFogParams.w > 0.5) {
        float fog = 1.0 - exp(-uFogParams.y * vFogDepth);
        color = mix(color, uFogColor, clamp(fog, 0.0, 1.0));
    }

    color = toneMapAces(color * uExposure);
    fragColor = vec4(linearToSrgb(color), baseColor.a);
}
