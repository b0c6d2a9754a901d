// The navigation column of the main screens, with the signed-in account at its foot.
import { useProfile } from '../auth/profileStore';
import { skinUrl } from '../directory/homeService';
import { AccountAvatar, IconSet, PixelLogo, mergeClassNames, type Icon } from '../ui';

export type SidebarKey = 'library' | 'browse' | 'settings';

function NavItem({
  label,
  icon: ItemIcon,
  active,
  onClick,
}: {
  label: string;
  icon: Icon;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" className={mergeClassNames('navitem', active && 'on')} onClick={onClick}>
      <ItemIcon size={16} />
      <span>{label}</span>
    </button>
  );
}

export function Sidebar({ active, onNavigate }: { active: SidebarKey; onNavigate: (key: SidebarKey) => void }) {
  const profile = useProfile();
  return (
    <nav className="lw-sidebar">
      <div className="brand">
        <PixelLogo size={24} className="mark" />
        <span>
          <b>Tarnel</b> <small>Launcher</small>
        </span>
      </div>
      <div className="nav">
        <NavItem label="Servers" icon={IconSet.servers} active={active === 'library'} onClick={() => onNavigate('library')} />
        <NavItem label="Browse" icon={IconSet.compass} active={active === 'browse'} onClick={() => onNavigate('browse')} />
      </div>
      <div className="nav-foot">
        <NavItem label="Settings" icon={IconSet.settings} active={active === 'settings'} onClick={() => onNavigate('settings')} />
        <AccountBlock username={profile?.username} uuid={profile?.uuid} />
      </div>
    </nav>
  );
}

export function AccountBlock({ username, uuid }: { username?: string; uuid?: string }) {
  return (
    <div className="acct">
      <AccountAvatar username={username} uuid={uuid} skinUrlOf={skinUrl} />
      <div className="who">
        <b>{username ?? 'Signed in'}</b>
        <span>Microsoft account</span>
      </div>
    </div>
  );
}
