/*
 * Builds a pixel map from plain bytes and answers its queries from one Data block; without a block
 * the numbers are 0 and the sample pointer is null.
 */
#include "engineImpl.h"

#include <stdexcept>

Pixmap::Pixmap(int width, int height, bool alpha, QByteArray samples) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("Negative pixel map size");
    auto d = std::make_shared<Data>();
    d->width = width;
    d->height = height;
    d->alpha = alpha;
    // Packed rows: 10 pixels with alpha take 40 bytes, without it 30.
    d->stride = width * (alpha ? 4 : 3);
    d->bytes = std::move(samples);
    // Taken after the move, so it points into the array that Data itself keeps alive.
    d->samples = reinterpret_cast<const unsigned char*>(d->bytes.constData());
    d->size = static_cast<size_t>(d->bytes.size());
    d_ = std::move(d);
}

int Pixmap::width() const {
    return d_ ? d_->width : 0;
}

int Pixmap::height() const {
    return d_ ? d_->height : 0;
}

QPoint Pixmap::origin() const {
    return d_ ? d_->origin : QPoint();
}

bool Pixmap::alpha() const {
    return d_ && d_->alpha;
}

int Pixmap::stride() const {
    return d_ ? d_->stride : 0;
}

const unsigned char* Pixmap::samples() const {
    return d_ ? d_->samples : nullptr;
}

size_t Pixmap::sampleBytes() const {
    return d_ ? d_->size : 0;
}
