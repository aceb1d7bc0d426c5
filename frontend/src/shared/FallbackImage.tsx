import { useState, type ImgHTMLAttributes, type ReactNode } from "react";

/**
 * Whether the image at `source` failed to load, and the handler an image reports it with. A new
 * source is tried afresh; no source counts as failed, so a caller draws its stand-in for both.
 */
export function useImageFailed(source: string | null | undefined): { failed: boolean; onError(): void } {
  const [failedSource, setFailedSource] = useState<string | null>(null);
  return { failed: !source || failedSource === source, onError: () => setFailedSource(source ?? null) };
}

type FallbackImageProps = Omit<ImgHTMLAttributes<HTMLImageElement>, "src" | "onError"> & {
  src: string | null | undefined;
  /** Drawn instead when there is no image or it cannot be loaded (an unreachable host, a broken file). */
  fallback: ReactNode;
};

/** An image, or its stand-in where a broken image and its alternative text would show. */
export function FallbackImage({ src, fallback, ...image }: FallbackImageProps) {
  const { failed, onError } = useImageFailed(src);
  if (failed) return <>{fallback}</>;
  return <img src={src ?? undefined} onError={onError} {...image} />;
}
