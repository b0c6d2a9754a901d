// One mod drawn as a row: its icon, a head line, the lines below it and the controls at its end.
// The mod list and the add-mods dialog's results each have their own look (class names, icon
// size, element); the layout is this one.
import { useState, type ReactNode } from 'react';
import { IconSet } from '../ui';

const LOOKS = {
  list: { row: 'modrow', icon: 'modrow-ico', glyph: 16, main: 'modrow-main', head: 'modrow-head' },
  search: { row: 'modsearch-row', icon: 'modsearch-ico', glyph: 20, main: 'modsearch-row-main', head: 'modsearch-row-head' },
} as const;

export type ModRowLook = keyof typeof LOOKS;

/** A mod's icon, or the package glyph when it has none or its image fails to load. */
export function ModIcon({ look, iconUrl, title }: { look: ModRowLook; iconUrl: string | null | undefined; title: string }) {
  const [failed, setFailed] = useState(false);
  const { icon, glyph } = LOOKS[look];
  if (!iconUrl || failed) {
    return (
      <span className={`${icon} is-fallback`}>
        <IconSet.package size={glyph} />
      </span>
    );
  }
  return <img className={icon} src={iconUrl} alt={`${title} icon`} loading="lazy" onError={() => setFailed(true)} />;
}

export type ModRowProps = {
  look: ModRowLook;
  title: string;
  iconUrl: string | null | undefined;
  head: ReactNode;
  /** The lines under the head. */
  children?: ReactNode;
  /** The controls after the text: version, switch, remove, add. */
  end?: ReactNode;
  off?: boolean;
};

export function ModRow({ look, title, iconUrl, head, children, end, off }: ModRowProps) {
  const classes = LOOKS[look];
  const content = (
    <>
      <ModIcon look={look} iconUrl={iconUrl} title={title} />
      <div className={classes.main}>
        <div className={classes.head}>{head}</div>
        {children}
      </div>
      {end}
    </>
  );
  const className = off ? `${classes.row} is-off` : classes.row;
  return look === 'list' ? <li className={className}>{content}</li> : <div className={className}>{content}</div>;
}
