#version 300 es
// Forward renderer: skinned, morphed mesh vertex stage.

precision highp float;
precision highp int;

#define MAX_BONES 32

layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aTangent;   // w holds bitangent sign
layout(location = 3) in vec2 aTexCoord0;
layout(location = 4) in vec2 aTexCoord1;
layout(location = 5) in vec4 aJoints;
layout(location = 6) in vec4 aWeights;
layout(location = 7) in vec3 aMorphPosition0;
layout(location = 8) in vec3 aMorphNormal0;
layout(location = 9) in vec3 aMorphPosition1;
layout(location = 10) in vec3 aMorphNormal1;

layout(std140) uniform CameraBlock {
    mat4 uView;
    mat4 uProjection;
    mat4 uViewProjection;
    vec4 uCameraPosition;   // xyz world position, w unused
    vec4 uFogParams;        // x start, y density, z unused, w enabled
};

uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uBones[MAX_BONES];
uniform bool uSkinned;
uniform vec2 uMorphWeights;
uniform mat4 uLightViewProjection;
uniform vec3 uLightDirection;
uniform float uShadowNormalBias;

// UV transform: offset.xy, scale.xy, rotation in radians.
uniform vec4 uBaseUvOffsetScale;
uniform float uBaseUvRotation;
uniform vec4 uDetailUvOffsetScale;

out vec3 vWorldPosition;
out vec3 vNormal;
out vec3 vTangent;
out vec3 vBitangent;
out vec2 vUv0;
out vec2 vUv1;
out vec4 vShadowCoord;
out float vFogDepth;

mat4 skinMatrix()
{
    ivec4 j = ivec4(aJoints);
    vec4 w = aWeights;
    float total = w.x + w.y + w.z + w.w;
    if (total > 0.0)
        w /= total;
    return uBones[j.x] * w.x + uBones[j.y] * w.y +
           uBones[j.z] * w.z + uBones[j.w] * w.w;
}

vec2 transformUv(vec2 uv, vec4 offsetScale, float rotation)
{
    float c = cos(rotation);
    float s = sin(rotation);
    mat2 rot = mat2(c, s, -s, c);
    return rot * (uv * offsetScale.zw) + offsetScale.xy;
}

void main()
{
    // Morph targets are deltas on the base attributes.
    vec3 position = aPosition
        + aMorphPosition0 * uMorphWeights.x
        + aMorphPosition1 * uMorphWeights.y;
    vec3 normal = aNormal
        + aMorphNormal0 * uMorphWeights.x
        + aMorphNormal1 * uMorphWeights.y;
    vec3 tangent = aTangent.xyz;

    vec4 localPosition = vec4(position, 1.0);
    vec3 localNormal = normal;
    vec3 localTangent = tangent;
    if (uSkinned) {
        mat4 skin = skinMatrix();
        localPosition = skin * localPosition;
        mat3 skin3 = mat3(skin);
        localNormal = skin3 * localNormal;
        localTangent = skin3 * localTangent;
    }

    vec4 worldPosition = uModel * localPosition;
    vec3 n = normalize(uNormalMatrix * localNormal);
    vec3 t = normalize(mat3(uModel) * localTangent);
    // Re-orthogonalise against the normal.
    t = normalize(t - n * dot(n, t));
    vec3 b = cross(n, t) * (aTangent.w < 0.0 ? -1.0 : 1.0);

    vWorldPosition = worldPosition.xyz;
    vNormal = n;
    vTangent = t;
    vBitangent = b;

    vUv0 = transformUv(aTexCoord0, uBaseUvOffsetScale, uBaseUvRotation);
    vUv1 = aTexCoord1 * uDetailUvOffsetScale.zw + uDetailUvOffsetScale.xy;

    // Push the shadow sample along the normal where light grazes the surface.
    float nDotL = clamp(dot(n, -uLightDirection), 0.0, 1.0);
    vec3 biased = worldPosition.xyz + n * uShadowNormalBias * (1.0 - nDotL);
    vec4 shadowClip = uLightViewProjection * vec4(biased, 1.0);
    // Clip space to texture space.
    vShadowCoord = vec4(shadowClip.xyz * 0.5 + shadowClip.w * 0.5, shadowClip.w);

    vec4 viewPosition = uView * worldPosition;
    vFogDepth = max(-viewPosition.z - uFogParams.x, 0.0);

    gl_Position = uProjection * viewPosition;
}
