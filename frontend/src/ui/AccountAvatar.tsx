import { useEffect, useState } from 'react';
import { mergeClassNames } from './classNames';
import { PlayerFace } from './components';
import { tileColors } from './format';

const MIN_SKIN_WIDTH = 64;

/** True once the image at `src` has loaded at least 64 pixels wide; false before and on error. */
export function useSkinProbe(src: string | null): boolean {
  const [probed, setProbed] = useState<{ src: string; ok: boolean } | null>(null);
  useEffect(() => {
    if (!src) return;
    let current = true;
    const image = new Image();
    image.onload = () => {
      if (current) setProbed({ src, ok: image.naturalWidth >= MIN_SKIN_WIDTH });
    };
    image.onerror = () => {
      if (current) setProbed({ src, ok: false });
    };
    image.src = src;
    return () => {
      current = false;
      image.onload = null;
      image.onerror = null;
    };
  }, [src]);
  // A result for an earlier source counts as not probed yet.
  return !!src && probed?.src === src && probed.ok;
}

export type SkinUrlOf = (uuidOrName: string) => string;

/**
 * The account's face on a gradient from its name, or its initial until the skin is known.
 * `skinUrlOf` turns a player's id or name into the skin image's address (the home service's).
 */
export function AccountAvatar({
  username,
  uuid,
  skinUrlOf,
  className,
}: {
  username?: string | null;
  uuid?: string | null;
  skinUrlOf?: SkinUrlOf;
  className?: string;
}) {
  const [from, to] = tileColors(username || 'Tarnel');
  const id = uuid || username;
  const src = id && skinUrlOf ? skinUrlOf(id) : null;
  const showFace = useSkinProbe(src);
  return (
    <div className={mergeClassNames('av', className)} style={{ background: `linear-gradient(140deg, ${from}, ${to})` }}>
      {showFace && src ? (
        <PlayerFace src={src} className="av-face" />
      ) : (
        <span className="av-glyph" aria-hidden="true">
          {username ? username.charAt(0).toUpperCase() : 'T'}
        </span>
      )}
    </div>
  );
}
