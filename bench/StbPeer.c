/* The same conversion run as tga-reader's, done with stb_image and
 * stb_image_write: decode image2.tga, write test.tga as a 32-bit run-length
 * encoded TGA, decode test.tga. The benchmark's peer. */
#include <stb_image.h>
#include <stb_image_write.h>

#include <stdio.h>

int main(void)
{
    int width, height, channels;
    unsigned char* input = stbi_load("image2.tga", &width, &height, &channels, 4);
    if (input == NULL) {
        printf("image2.tga : %s\n", stbi_failure_reason());
        return 1;
    }
    stbi_write_tga_with_rle = 1;
    if (!stbi_write_tga("test.tga", width, height, 4, input)) {
        printf("test.tga : write failed\n");
        return 1;
    }
    stbi_image_free(input);
    unsigned char* output = stbi_load("test.tga", &width, &height, &channels, 4);
    if (output == NULL) {
        printf("test.tga : %s\n", stbi_failure_reason());
        return 1;
    }
    stbi_image_free(output);
    return 0;
}
