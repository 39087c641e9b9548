#pragma once

#include <array>
#include <cstdint>

// 3×3 float matrix stored by rows (element i * 3 + j is row i, column j), handed to OpenGL
// untransposed. Its hash is refreshed whenever the matrix is built, so comparing matrices and
// keying caches by matrix costs one integer comparison.
class Matrix3
{
public:
    Matrix3() { updateHash(); }
    Matrix3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22) :
        m_values{ m00, m01, m02, m10, m11, m12, m20, m21, m22 }
    {
        updateHash();
    }

    float operator()(int row, int column) const { return m_values[row * 3 + column]; }
    const float* data() const { return m_values.data(); }
    uint64_t hash() const { return m_hash; }

    void updateHash();

    friend Matrix3 operator*(const Matrix3& a, const Matrix3& b);

private:
    std::array<float, 9> m_values{ 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    uint64_t m_hash{ 0 };
};
